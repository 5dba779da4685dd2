// Registers the insertion dialogs with the root; the root calls it once at start.
import { registerDialogs } from '../app';

const tiles = () => import('./TileDialogs');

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
  });
}
