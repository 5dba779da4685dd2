// The tile dialogs of the lower toolbar: each a fixed list of tiles over one insertion road.
import { FaFont, FaIcons, FaImages, FaPlusSquare, FaProjectDiagram, FaShapes, FaSitemap, FaStickyNote, FaTable } from 'react-icons/fa';
import { useAppStore, type AppStore, type DialogProps } from '../app';
import { INSERTERS } from '../editor';
import { useLanguage } from '../i18n';
import {
  FOOTNOTE_TILES,
  FORMATTING_TILES,
  ICONS,
  IMAGE_TILES,
  INSERT_TILES,
  LINK_TILES,
  MERMAID_TILES,
  SYMBOLS,
  TABLE_TILES,
  UML_TILES,
  type TileAction,
  type TileDef,
} from './catalogues';
import { insertDiagram, insertText, runInserter } from './insertion';
import { dateStamp } from './stamps';
import { TileDialog, type ShownTile } from './TileDialog';

/** Runs a tile's action against the application state. */
export function performTile(store: AppStore, action: TileAction): void {
  if ('insert' in action) insertText(store, action.insert);
  else if ('diagram' in action) insertDiagram(store, action.diagram);
  else if ('inserter' in action) {
    const [command, target] = INSERTERS[action.inserter];
    runInserter(store, command, target);
  } else if (action.special === 'date') insertText(store, dateStamp());
  else store.actions.togglePlainTextPreview();
}

function useTiles(): (defs: TileDef[]) => ShownTile[] {
  const { t } = useLanguage();
  const store = useAppStore();
  return (defs) =>
    defs.map((d) => ({ icon: d.icon, title: t(d.title), desc: t(d.desc), run: () => performTile(store, d.action) }));
}

export function FormattingModal({ close }: DialogProps<'formatting'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return (
    <TileDialog kind="formatting" icon={FaFont} heading={t('toolbar.formatting')} sections={[{ tiles: tiles(FORMATTING_TILES) }]} close={close} />
  );
}

export function InsertModal({ close }: DialogProps<'insert'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return (
    <TileDialog
      kind="insert"
      icon={FaPlusSquare}
      heading={t('toolbar.insert')}
      sections={[{ tiles: tiles(INSERT_TILES) }, { title: t('toolbar.links'), tiles: tiles(LINK_TILES) }]}
      close={close}
    />
  );
}

export function ImagesModal({ close }: DialogProps<'images'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return <TileDialog kind="images" icon={FaImages} heading={t('toolbar.images')} sections={[{ tiles: tiles(IMAGE_TILES) }]} close={close} />;
}

export function TablesModal({ close }: DialogProps<'tables'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return <TileDialog kind="tables" icon={FaTable} heading={t('toolbar.tables')} sections={[{ tiles: tiles(TABLE_TILES) }]} close={close} />;
}

export function FootnotesModal({ close }: DialogProps<'footnotes'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return (
    <TileDialog kind="footnote" icon={FaStickyNote} heading={t('toolbar.footnotes')} sections={[{ tiles: tiles(FOOTNOTE_TILES) }]} close={close} />
  );
}

export function MermaidModal({ close }: DialogProps<'mermaid'>) {
  const { t } = useLanguage();
  const tiles = useTiles();
  return <TileDialog kind="mermaid" icon={FaProjectDiagram} heading={t('menu.mermaid')} sections={[{ tiles: tiles(MERMAID_TILES) }]} close={close} />;
}

export function UmlModal({ close }: DialogProps<'uml'>) {
  const tiles = useTiles();
  return <TileDialog kind="uml" icon={FaSitemap} heading="UML" sections={[{ tiles: tiles(UML_TILES) }]} close={close} />;
}

export function SymbolsModal({ close }: DialogProps<'symbols'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  return (
    <TileDialog kind="symbols" icon={FaShapes} heading={t('menu.symbols')} sections={[]} close={close}>
      <div className="symbols-tiles-grid">
        {SYMBOLS.map((symbol) => (
          <div
            key={symbol}
            className="symbols-tile"
            role="button"
            tabIndex={0}
            onClick={() => {
              insertText(store, symbol);
              close();
            }}
          >
            <span className="symbols-tile-content">{symbol}</span>
          </div>
        ))}
      </div>
    </TileDialog>
  );
}

export function IconsModal({ close }: DialogProps<'icons'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  return (
    <TileDialog kind="icons" icon={FaIcons} heading={t('menu.icons')} sections={[]} close={close}>
      <div className="icons-tiles-grid">
        {ICONS.map((record) => {
          const caption = t(`icons.labels.${record.label}`);
          return (
            <div
              key={record.label}
              className="icons-tile"
              role="button"
              tabIndex={0}
              title={caption}
              onClick={() => {
                insertText(store, record.icon);
                close();
              }}
            >
              <span className="icons-tile-content">
                <record.component color={record.color} aria-hidden />
              </span>
              <span className="icons-tile-label">{caption}</span>
            </div>
          );
        })}
      </div>
    </TileDialog>
  );
}
