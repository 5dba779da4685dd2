// The pattern every insertion dialog follows: a heading, one or two grids of tiles and a Close
// button. A click on a tile runs its action and then closes the dialog. The classes are formed
// from the dialog's kind word ("formatting-modal", "formatting-tile", ...).
import type { ReactNode } from 'react';
import type { IconType } from 'react-icons';
import { FaTimes } from 'react-icons/fa';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import './dialogs.css';

export interface ShownTile {
  icon: IconType;
  /** Texts as shown (already looked up). */
  title: string;
  desc: string;
  run: () => void;
}

export interface TileSection {
  title?: string;
  tiles: ShownTile[];
}

interface Props {
  kind: string;
  icon: IconType;
  heading: string;
  sections: TileSection[];
  close: () => void;
  /** Drawn between the heading and the first section. */
  intro?: ReactNode;
  /** Replaces the tile sections (the symbol and icon grids). */
  children?: ReactNode;
}

export function TileDialog({ kind, icon: Icon, heading, sections, close, intro, children }: Props) {
  const { t } = useLanguage();
  return (
    <ModalFrame className={`${kind}-modal tile-dialog`} onClose={close}>
      <h2 className="tile-dialog-heading">
        <Icon aria-hidden /> {heading}
      </h2>
      {intro}
      {children ??
        sections.map((section, s) => (
          <div key={s} className={`${kind}-tiles-section tile-dialog-section`}>
            {section.title && <div className={`${kind}-tiles-section-title tile-dialog-section-title`}>{section.title}</div>}
            <div className={`${kind}-tiles-grid tile-dialog-grid`}>
              {section.tiles.map((tile, i) => (
                <button
                  key={i}
                  type="button"
                  className={`${kind}-tile tile-dialog-tile`}
                  onClick={() => {
                    tile.run();
                    close();
                  }}
                >
                  <span className={`${kind}-tile-icon tile-dialog-tile-icon`}>
                    <tile.icon aria-hidden />
                  </span>
                  <span className={`${kind}-tile-title tile-dialog-tile-title`}>{tile.title}</span>
                  <span className={`${kind}-tile-desc tile-dialog-tile-desc`}>{tile.desc}</span>
                </button>
              ))}
            </div>
          </div>
        ))}
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={close}>
          <FaTimes aria-hidden /> {t('actions.close')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
