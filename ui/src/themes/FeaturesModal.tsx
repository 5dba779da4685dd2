import type { DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import './dialogs';
import './themes.css';

const CARDS = ['templates', 'formatting', 'tables_media', 'diagrams', 'export_security', 'layout'];

// A summary of the features in six cards. Nothing in the interface opens it today.
export default function FeaturesModal({ close }: DialogProps<'features'>) {
  const { t } = useLanguage();
  return (
    <ModalFrame className="about-modal features-modal" onClose={close} closeOnOverlay={false} label={t('features_modal.title')}>
      <button
        type="button"
        className="icon-btn about-close"
        aria-label={t('features_modal.close_button_label')}
        title={t('features_modal.close_text')}
        onClick={close}
      >
        ✕
      </button>
      <div className="about-hero">
        <img src="icon-32.png" alt="" width={56} height={56} />
        <div>
          <h2>{t('features_modal.title')}</h2>
          <p>{t('features_modal.subtitle')}</p>
        </div>
      </div>
      <div className="features-grid">
        {CARDS.map((id) => (
          <div className="feature-card" key={id}>
            <h3>{t(`features_modal.cards.${id}.title`)}</h3>
            <p>{t(`features_modal.cards.${id}.desc`)}</p>
          </div>
        ))}
      </div>
      <ModalActions>
        <button type="button" className="btn primary" onClick={close}>
          {t('features_modal.close_text')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
