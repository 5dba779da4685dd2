// Registers the insertion dialogs with the root; the root calls it once at start.
import { registerDialogs } from '../app';
import './kinds';

const tiles = () => import('./TileDialogs');
const documents = () => import('./DocumentDialogs');
const generators = () => import('./Generators');

export function register(): void {
  registerDialogs({
    formatting: () => tiles().then((m) => ({ default: m.FormattingModal })),
    insert: () => tiles().then((m) => ({ default: m.InsertModal })),
    images: () => tiles().then((m) => ({ default: m.ImagesModal })),
    tables: () => tiles().then((m) => ({ default: m.TablesModal })),
    footnotes: () => tiles().then((m) => ({ default: m.FootnotesModal })),
    mermaid: () => tiles().then((m) => ({ default: m.MermaidModal })),
    uml: () => tiles().then((m) => ({ default: m.UmlModal })),
    symbols: () => tiles().then((m) => ({ default: m.SymbolsModal })),
    icons: () => tiles().then((m) => ({ default: m.IconsModal })),
    templates: () => documents().then((m) => ({ default: m.TemplatesModal })),
    tasks: () => documents().then((m) => ({ default: m.TasksModal })),
    extra: () => documents().then((m) => ({ default: m.ExtraModal })),
    'auto-table': () => generators().then((m) => ({ default: m.AutoTableModal })),
    'auto-gantt': () => generators().then((m) => ({ default: m.AutoGanttModal })),
    'auto-timeline': () => generators().then((m) => ({ default: m.AutoTimelineModal })),
  });
}
