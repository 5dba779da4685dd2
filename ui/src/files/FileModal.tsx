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
import { useAppActions, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import { useFileFlows } from './fileFlows';
import './FileModal.css';

export const SUPPORT_FORUM_URL = 'https://rizurazede.example/community';
export const WEBSITE_URL = 'https://rizurazede.example/';

interface Tile {
  icon: ReactNode;
  title: string;
  desc: string;
  action: () => void;
}

// The File dialog: opening and saving, the application's settings and the community links.
// Each tile runs its action and then closes the dialog (unless the action opened another one).
export default function FileModal({ close }: DialogProps<'file'>) {
  const { t } = useLanguage();
  const flows = useFileFlows();
  const app = useAppActions();
  const sections: Array<{ title: string; tiles: Tile[] }> = [
    {
      title: t('menu.open_save'),
      tiles: [
        { icon: <FaFileMedical />, title: 'menu.new_file', desc: 'menu.new_file_desc', action: () => void flows.handleNewFile() },
        { icon: <FaMarkdown />, title: 'menu.open_markdown', desc: 'menu.open_markdown_desc', action: () => void flows.handleOpenMarkdown() },
        { icon: <FaFileAlt />, title: 'menu.open_txt', desc: 'menu.open_txt_desc', action: flows.handleOpenTxt },
        { icon: <FaLock />, title: 'menu.open_encrypted', desc: 'menu.open_encrypted_desc', action: flows.handleOpenEncrypted },
      ],
    },
    {
      title: t('menu.settings_app'),
      tiles: [
        { icon: <FaPalette />, title: 'menu.select_theme', desc: 'menu.choose_theme', action: () => app.openDialog('theme') },
        { icon: <FaLanguage />, title: 'menu.select_language', desc: 'menu.choose_language', action: () => app.openDialog('language') },
        { icon: <FaRobot />, title: 'APIConfig', desc: 'about.api_hosting', action: () => app.openDialog('aiConfig') },
      ],
    },
    {
      title: t('menu.community_support'),
      tiles: [
        { icon: <FaInfoCircle />, title: 'menu.about', desc: 'menu.version_info', action: () => app.openDialog('about') },
        { icon: <FaLifeRing />, title: 'menu.support', desc: 'menu.support_desc', action: () => void app.openExternalLink(SUPPORT_FORUM_URL) },
        { icon: <FaGlobe />, title: 'menu.website', desc: 'menu.website_desc', action: () => void app.openExternalLink(WEBSITE_URL) },
      ],
    },
  ];
  const run = (action: () => void) => {
    action();
    close();
  };
  return (
    <ModalFrame className="file-modal" onClose={close}>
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
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={close}>
          <FaTimes /> {t('actions.close')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}

