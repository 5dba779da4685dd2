// The top row's icons come from their own icon module (fa6), which only the main chunk uses: the
// icons of lazily loaded dialogs (react-icons/fa and others) then stay in the dialogs' chunks.
import { useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import {
  FaArrowRotateLeft as FaUndo,
  FaArrowRotateRight as FaRedo,
  FaEye,
  FaFileExport,
  FaFolder,
  FaGitAlt,
  FaNoteSticky as FaStickyNote,
  FaPenToSquare as FaEdit,
  FaRobot,
  FaTableColumns as FaColumns,
  FaUsers,
} from 'react-icons/fa6';
import { useLanguage } from '../i18n';
import { useTopRowFit } from './topRowFit';
import {
  Slot,
  VIEW_MODE_LABEL_KEY,
  isFeatureEnabled,
  preloadDialog,
  preloadPanel,
  track as trackFeature,
  useAppActions,
  useAppState,
  viewModeOf,
  type DialogKind,
  type PanelName,
  type TrackFn,
  type ViewMode,
} from '../app';

export type { TrackFn };

export interface MenubarProps {
  /** Usage reporting; `trackFeature` unless a test hands in its own. */
  track?: TrackFn;
}

// White text stays readable on the open panel's grey in every theme.
const ACTIVE_PANEL = { background: '#4a5568', color: '#ffffff' };
const VIEW_MODES = ['split', 'edit', 'preview'] as const satisfies readonly ViewMode[];
const VIEW_ICON: Record<ViewMode, React.ReactNode> = {
  split: <FaColumns />,
  edit: <FaEdit />,
  preview: <FaEye />,
};

// The top row of buttons. It reads the view mode, the undo flags and the panel flags from the
// application state, so typing re-renders it only when one of those changes.
export function Menubar({ track = trackFeature }: MenubarProps) {
  const { t, language } = useLanguage();
  const first = useRef<HTMLDivElement>(null);
  useTopRowFit(first, language);
  const { viewMode, canUndo, canRedo, panels } = useAppState((s) => ({
    viewMode: viewModeOf(s.view),
    canUndo: s.canUndo,
    canRedo: s.canRedo,
    panels: s.panels,
  }));
  const app = useAppActions();
  const openFromTop = (kind: 'file' | 'git', feature: string) => {
    app.setPanel('notes', false);
    track(feature, 'open');
    app.openDialog(kind);
  };
  // A side-panel button: reports the opening (not the closing) and shows when its panel is open.
  const panelButton = (name: PanelName, feature: string, icon: ReactNode, label: string, title?: string) => (
    <div className="dropdown-container">
      <button
        type="button"
        className="help-menubar-btn"
        title={title}
        style={panels[name] ? ACTIVE_PANEL : undefined}
        onPointerEnter={() => preloadPanel(name)}
        onFocus={() => preloadPanel(name)}
        onClick={(e: ReactMouseEvent) => {
          e.preventDefault();
          if (!panels[name]) track(feature, 'open');
          app.togglePanel(name);
        }}
      >
        {icon}
        {label}
      </button>
    </div>
  );
  // A dialog's chunk is fetched when the pointer or the focus reaches its button, not at start-up.
  const intent = (kind: DialogKind) => ({ onPointerEnter: () => preloadDialog(kind), onFocus: () => preloadDialog(kind) });
  const viewLabel = t(VIEW_MODE_LABEL_KEY[viewMode]);
  // The other two labels stand invisibly under the shown one: the button is as wide as the
  // widest of the three in the language in use and keeps that width as the mode changes.
  const [spareA, spareB] = VIEW_MODES.filter((m) => m !== viewMode).map((m) => t(VIEW_MODE_LABEL_KEY[m]));
  return (
    <>
      <div className="dropdown-container" ref={first}>
        <button type="button" className="help-menubar-btn" title={t('menu.file')} onClick={() => openFromTop('file', 'file')} {...intent('file')}>
          <FaFolder />{t('menu.file')}
        </button>
      </div>
      {isFeatureEnabled('KEVO_NOTES') && panelButton('notes', 'rorodivoz', <FaStickyNote />, 'RoroDivoz', 'RoroDivoz')}
      {panelButton('ai', 'kevoai', <FaRobot />, 'KevoAI')}
      {isFeatureEnabled('KEVO_TEAM') && panelButton('team', 'kevoteam', <FaUsers />, 'KevoTeam', 'KevoTeam')}
      <div className="dropdown-container">
        <button type="button" className="help-menubar-btn" title="Git Operations" onClick={() => openFromTop('git', 'git')} {...intent('git')}>
          <FaGitAlt />KevoGit
        </button>
      </div>
      {/* Its place is kept from the first paint, filled or not, so no button beside it moves. */}
      <div className="menubar-status">
        <Slot name="menubar-status" />
      </div>
      <button
        type="button"
        className="menu-item fixed-menubar-btn view-mode-btn"
        title={viewLabel}
        onClick={app.toggleViewMode}
      >
        {VIEW_ICON[viewMode]}
        <span className="view-mode-label" data-spare-a={spareA} data-spare-b={spareB}>
          <span>{viewLabel}</span>
        </span>
      </button>
      <button
        type="button"
        className="menu-item fixed-menubar-btn"
        title={t('menu.undo')}
        disabled={!canUndo}
        onClick={() => {
          track('undo', 'use');
          app.undo();
        }}
      >
        <FaUndo />{t('menu.undo')}
      </button>
      <button
        type="button"
        className="menu-item fixed-menubar-btn"
        title={t('menu.redo')}
        disabled={!canRedo}
        onClick={() => {
          track('redo', 'use');
          app.redo();
        }}
      >
        <FaRedo />{t('menu.redo')}
      </button>
      <div className="dropdown-container">
        <button
          type="button"
          className="menu-item fixed-menubar-btn compact"
          title={t('menu.exports')}
          {...intent('export')}
          onClick={() => {
            app.cacheSelection();
            app.setPanel('notes', false);
            track('export', 'open');
            app.openDialog('export');
          }}
        >
          <FaFileExport />{t('menu.exports')}
        </button>
      </div>
    </>
  );
}
