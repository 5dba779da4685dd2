import { Fragment, memo, type MouseEvent as ReactMouseEvent } from 'react';
import { useLanguage, type TranslateFn } from '../i18n';
import { preloadDialog, track as trackFeature, useAppActions, type TrackFn } from '../app';

export type ToolbarDialog =
  | 'tasks'
  | 'formatting'
  | 'insert'
  | 'images'
  | 'tables'
  | 'footnotes'
  | 'extra'
  | 'templates'
  | 'mermaid'
  | 'uml'
  | 'symbols'
  | 'icons';

interface ToolbarButton {
  dialog: ToolbarDialog;
  label: (t: TranslateFn) => string;
  title?: string;
  feature: string;
  meta?: Record<string, unknown>;
  keepFocus: boolean;
}

export const TOOLBAR_BUTTONS: ToolbarButton[] = [
  { dialog: 'tasks', label: (t) => t('menu.tasks'), feature: 'task', keepFocus: false },
  { dialog: 'formatting', label: (t) => t('toolbar.formatting'), feature: 'formatting', keepFocus: false },
  { dialog: 'insert', label: (t) => t('toolbar.insert'), feature: 'insert', keepFocus: false },
  { dialog: 'images', label: (t) => t('toolbar.images'), feature: 'image', keepFocus: false },
  { dialog: 'tables', label: (t) => t('toolbar.tables'), feature: 'table', keepFocus: false },
  { dialog: 'footnotes', label: (t) => t('toolbar.footnotes'), feature: 'footnote', keepFocus: false },
  { dialog: 'extra', label: (t) => t('toolbar.auto'), feature: 'extra', keepFocus: true },
  { dialog: 'templates', label: (t) => t('menu.templates'), feature: 'template', keepFocus: true },
  { dialog: 'mermaid', label: () => 'Mermaid', title: 'Mermaid Options', feature: 'diagram', meta: { type: 'mermaid' }, keepFocus: true },
  { dialog: 'uml', label: () => 'UML', title: 'UML Diagram Options', feature: 'diagram', meta: { type: 'uml' }, keepFocus: true },
  { dialog: 'symbols', label: () => 'Symbols', title: 'Symbol Options', feature: 'symbol', keepFocus: true },
  { dialog: 'icons', label: () => 'Icons', title: 'Icons', feature: 'icon', keepFocus: true },
];

interface Props {
  /** Usage reporting; `trackFeature` unless a test hands in its own. */
  track?: TrackFn;
}

// The lower toolbar: every button acts on mouse-down, after the editor's selection is cached.
// It reads nothing of the document, so typing in the editor does not render it again.
export const BottomToolbar = memo(function BottomToolbar({ track = trackFeature }: Props) {
  const { t } = useLanguage();
  const app = useAppActions();
  const press = (b: ToolbarButton) => (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    if (b.keepFocus) e.preventDefault();
    if (b.meta) track(b.feature, 'open', b.meta);
    else track(b.feature, 'open');
    app.cacheSelection();
    if (b.dialog === 'tasks') app.setPanel('notes', false);
    app.openDialog(b.dialog);
  };
  return (
    <div className="menubar-bottom">
      {TOOLBAR_BUTTONS.map((b, i) => {
        const label = b.label(t);
        return (
          <Fragment key={b.dialog}>
            {i > 0 && <span className="toolbar-separator">∥</span>}
            <div className="dropdown-container">
              <button
                type="button"
                className="button-mermaid"
                title={b.title ?? label}
                onMouseDown={press(b)}
                onPointerEnter={() => preloadDialog(b.dialog)}
                onFocus={() => preloadDialog(b.dialog)}
              >
                {label}
              </button>
            </div>
          </Fragment>
        );
      })}
    </div>
  );
});
