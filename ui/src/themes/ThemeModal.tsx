import { useState, type MouseEvent } from 'react';
import { FaDownload, FaPalette, FaTrash, FaUpload } from 'react-icons/fa';
import { track, useAppActions, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { createLogger } from '../platform';
import { ModalActions, ModalFrame, saveTemplate } from '../ui-kit';
import './dialogs';
import { ThemeHero } from './ThemeHero';
import { BUILT_IN_THEMES, applyTheme, deleteCustomTheme, getCustomThemes, getStoredTheme, refusedThemeNotice } from './themes';
import './themes.css';

const log = createLogger('ThemeModal', { always: true });

export const THEME_TEMPLATE_NAME = 'rizurazede_template_theme.css';

/** Saves the default theme sheet as the template to start a custom theme from. */
export async function downloadThemeTemplate(): Promise<void> {
  let text = '/* Default theme not found */';
  try {
    const answer = await fetch('/themes/default.css');
    if (answer.ok) text = await answer.text();
    else log.error('Failed to load default theme template:', answer.status);
  } catch (error) {
    log.error('Failed to load default theme template:', error);
  }
  await saveTemplate({ fileName: THEME_TEMPLATE_NAME, filter: { name: 'CSS', extensions: ['css'] }, mimeType: 'text/css', text });
}

// The theme dialog: the six built-in themes and the imported ones as cards; a click applies one.
export default function ThemeModal({ close }: DialogProps<'theme'>) {
  const { t } = useLanguage();
  const app = useAppActions();
  const [custom, setCustom] = useState(getCustomThemes);
  const [current, setCurrent] = useState(getStoredTheme);

  const select = (id: string, isCustom: boolean) => {
    track('theme', 'select', { theme: isCustom ? 'custom' : id });
    const refused = applyTheme(id, isCustom);
    if (refused) {
      const { key, params } = refusedThemeNotice(refused);
      app.notify(key, params, 'warning');
    }
    setCurrent(getStoredTheme());
    close();
  };
  const template = (event: MouseEvent) => {
    event.stopPropagation();
    track('theme', 'download_template');
    void downloadThemeTemplate();
  };
  const remove = (event: MouseEvent, id: string) => {
    event.stopPropagation();
    app.openConfirm({
      title: t('modals.theme.delete_tooltip'),
      message: t('modals.theme.delete_confirm'),
      confirmLabel: t('actions.delete', 'Delete'),
      cancelLabel: t('actions.cancel'),
      onConfirm: () => {
        deleteCustomTheme(id);
        setCustom(getCustomThemes());
      },
    });
  };

  const cards = [
    ...BUILT_IN_THEMES.map((theme) => ({ ...theme, isCustom: false })),
    ...custom.map((theme) => ({ ...theme, isBuiltIn: false, isCustom: true })),
  ];
  return (
    <ModalFrame className="theme-modal" onClose={close}>
      <ThemeHero
        icon={<FaPalette size={48} className="theme-hero-icon" />}
        title={t('modals.theme.title')}
        subtitle={t('modals.theme.subtitle')}
        onClose={close}
      />
      <div className="theme-actions">
        <button
          type="button"
          className="btn-import"
          onClick={() => {
            app.openDialog('importTheme');
          }}
        >
          <FaUpload /> {t('modals.theme.import')}
        </button>
      </div>
      <div className="theme-grid">
        {cards.map((card, i) => (
          <div
            key={`${card.isCustom ? 'custom' : 'built-in'}-${card.id}-${i}`}
            role="button"
            tabIndex={0}
            className={card.id === current ? 'theme-card theme-active' : 'theme-card'}
            onClick={() => select(card.id, card.isCustom)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') select(card.id, card.isCustom);
            }}
          >
            <div className="theme-card-header">
              <h3>{card.name}</h3>
              <div className="theme-badges">
                {card.id === current && <span className="theme-badge">{t('modals.theme.active')}</span>}
                {!card.isCustom && card.id === 'default' && (
                  <span className="theme-badge theme-badge-template" title="Download Theme Template" onClick={template}>
                    <FaDownload size={10} /> Template
                  </span>
                )}
                {card.isCustom && (
                  <button
                    type="button"
                    className="theme-delete"
                    title={t('modals.theme.delete_tooltip')}
                    aria-label={t('modals.theme.delete_tooltip')}
                    onClick={(e) => remove(e, card.id)}
                  >
                    <FaTrash />
                  </button>
                )}
              </div>
            </div>
            <p className="theme-card-desc">
              <em>{card.description}</em>
            </p>
          </div>
        ))}
      </div>
      <ModalActions>
        <button type="button" className="btn primary" onClick={close}>
          {t('actions.close')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
