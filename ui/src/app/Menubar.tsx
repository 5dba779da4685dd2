import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import {
  FaColumns,
  FaEdit,
  FaEye,
  FaFileExport,
  FaFolder,
  FaGitAlt,
  FaRedo,
  FaRobot,
  FaStickyNote,
  FaUndo,
  FaUsers,
} from 'react-icons/fa';
import type { TranslateFn } from '../i18n/context';
import { isFeatureEnabled } from './flags';
import { VIEW_MODE_LABEL_KEY, type ViewMode } from './viewMode';

export type TrackFn = (feature: string, action: string, meta?: Record<string, unknown>) => void;

export interface MenubarProps {
  t: TranslateFn;
  track: TrackFn;
  viewMode: ViewMode;
  canUndo: boolean;
  canRedo: boolean;
  showNotes: boolean;
  showAI: boolean;
  showTeam: boolean;
  gitStatusBar?: React.ReactNode;
  onFile: () => void;
  onToggleNotes: () => void;
  onToggleAI: () => void;
  onToggleTeam: () => void;
  onGit: () => void;
  onToggleViewMode: () => void;
  onUndo: () => void;
  onRedo: () => void;
  onExports: () => void;
}

const ACTIVE_PANEL = { background: '#4a5568' };
const VIEW_ICON: Record<ViewMode, React.ReactNode> = {
  split: <FaColumns />,
  edit: <FaEdit />,
  preview: <FaEye />,
};

// The top row of buttons.
export function Menubar(p: MenubarProps) {
  const { t } = p;
  // A side-panel button: reports the opening (not the closing) and shows when its panel is open.
  const panelButton = (open: boolean, feature: string, toggle: () => void, icon: ReactNode, label: string, title?: string) => (
    <div className="dropdown-container">
      <button
        type="button"
        className="help-menubar-btn"
        title={title}
        style={open ? ACTIVE_PANEL : undefined}
        onClick={(e: ReactMouseEvent) => {
          e.preventDefault();
          if (!open) p.track(feature, 'open');
          toggle();
        }}
      >
        {icon}
        {label}
      </button>
    </div>
  );
  const viewLabel = t(VIEW_MODE_LABEL_KEY[p.viewMode]);
  return (
    <>
      <div className="dropdown-container">
        <button type="button" className="help-menubar-btn" title={t('menu.file')} onClick={p.onFile}>
          <FaFolder />{t('menu.file')}
        </button>
      </div>
      {isFeatureEnabled('KEVO_NOTES') &&
        panelButton(p.showNotes, 'rorodivoz', p.onToggleNotes, <FaStickyNote />, 'RoroDivoz', 'RoroDivoz')}
      {panelButton(p.showAI, 'kevoai', p.onToggleAI, <FaRobot />, 'KevoAI')}
      {isFeatureEnabled('KEVO_TEAM') &&
        panelButton(p.showTeam, 'kevoteam', p.onToggleTeam, <FaUsers />, 'KevoTeam', 'KevoTeam')}
      <div className="dropdown-container">
        <button type="button" className="help-menubar-btn" title="Git Operations" onClick={p.onGit}>
          <FaGitAlt />KevoGit
        </button>
      </div>
      {p.gitStatusBar}
      <button
        type="button"
        className="menu-item fixed-menubar-btn view-mode-btn"
        title={viewLabel}
        onClick={p.onToggleViewMode}
      >
        {VIEW_ICON[p.viewMode]}{viewLabel}
      </button>
      <button
        type="button"
        className="menu-item fixed-menubar-btn"
        title={t('menu.undo')}
        disabled={!p.canUndo}
        onClick={() => {
          p.track('undo', 'use');
          p.onUndo();
        }}
      >
        <FaUndo />{t('menu.undo')}
      </button>
      <button
        type="button"
        className="menu-item fixed-menubar-btn"
        title={t('menu.redo')}
        disabled={!p.canRedo}
        onClick={() => {
          p.track('redo', 'use');
          p.onRedo();
        }}
      >
        <FaRedo />{t('menu.redo')}
      </button>
      <div className="dropdown-container">
        <button
          type="button"
          className="menu-item fixed-menubar-btn compact"
          title={t('menu.exports')}
          onClick={p.onExports}
        >
          <FaFileExport />{t('menu.exports')}
        </button>
      </div>
    </>
  );
}
