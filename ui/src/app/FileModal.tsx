import type { ReactNode } from 'react';
import {
  FaFileAlt,
  FaFileMedical,
  FaFolderOpen,
  FaGlobe,
  FaInfoCircle,
  FaLanguage,
  FaLifeRing,
  FaLock,
  FaMarkdown,
  FaPalette,
  FaRobot,
  FaTimes,
} from 'react-icons/fa';
import type { TranslateFn } from '../i18n/context';

export interface FileModalProps {
  t: TranslateFn;
  onNewFile: () => void;
  onOpenMarkdown: () => void;
  onOpenTxt: () => void;
  onOpenEncrypted: () => void;
  onSelectTheme: () => void;
  onSelectLanguage: () => void;
  onAPI: () => void;
  onAbout: () => void;
  onSupport: () => void;
  onWebsite: () => void;
  onClose: () => void;
}

interface Tile {
  icon: ReactNode;
  title: string;
  desc: string;
  action: () => void;
}

export function FileModal(props: FileModalProps) {
  const { t, onClose } = props;
  const sections: Array<{ title: string; tiles: Tile[] }> = [
    {
      title: t('menu.open_save'),
      tiles: [
        { icon: <FaFileMedical />, title: 'menu.new_file', desc: 'menu.new_file_desc', action: props.onNewFile },
        { icon: <FaMarkdown />, title: 'menu.open_markdown', desc: 'menu.open_markdown_desc', action: props.onOpenMarkdown },
        { icon: <FaFileAlt />, title: 'menu.open_txt', desc: 'menu.open_txt_desc', action: props.onOpenTxt },
        { icon: <FaLock />, title: 'menu.open_encrypted', desc: 'menu.open_encrypted_desc', action: props.onOpenEncrypted },
      ],
    },
    {
      title: t('menu.settings_app'),
      tiles: [
        { icon: <FaPalette />, title: 'menu.select_theme', desc: 'menu.choose_theme', action: props.onSelectTheme },
        { icon: <FaLanguage />, title: 'menu.select_language', desc: 'menu.choose_language', action: props.onSelectLanguage },
        { icon: <FaRobot />, title: 'APIConfig', desc: 'about.api_hosting', action: props.onAPI },
      ],
    },
    {
      title: t('menu.community_support'),
      tiles: [
        { icon: <FaInfoCircle />, title: 'menu.about', desc: 'menu.version_info', action: props.onAbout },
        { icon: <FaLifeRing />, title: 'menu.support', desc: 'menu.support_desc', action: props.onSupport },
        { icon: <FaGlobe />, title: 'menu.website', desc: 'menu.website_desc', action: props.onWebsite },
      ],
    },
  ];
  const run = (action: () => void) => {
    action();
    onClose();
  };
  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal-content file-modal" onClick={(e) => e.stopPropagation()}>
        <h2>
          <FaFolderOpen /> {t('menu.file')}
        </h2>
        <p className="file-modal-subtitle">{t('menu.file_operations_settings')}</p>
        {sections.map((section) => (
          <div className="file-tiles-section" key={section.title}>
            <div className="file-tiles-section-title">{section.title}</div>
            <div className="file-tiles-grid">
              {section.tiles.map((tile) => (
                <button type="button" className="file-tile" key={tile.title} onClick={() => run(tile.action)}>
                  <span className="file-tile-icon">{tile.icon}</span>
                  <span className="file-tile-title">{t(tile.title)}</span>
                  <span className="file-tile-desc">{t(tile.desc)}</span>
                </button>
              ))}
            </div>
          </div>
        ))}
        <div className="modal-actions">
          <button type="button" className="modal-button cancel-button" onClick={onClose}>
            <FaTimes /> {t('actions.close')}
          </button>
        </div>
      </div>
    </div>
  );
}

