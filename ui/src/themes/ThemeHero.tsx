// The top of the theme and language dialogs: the corner close button and the hero with its icon,
// title and subtitle.
import type { ReactNode } from 'react';
import { useLanguage } from '../i18n';

export function ThemeHero({ icon, title, subtitle, onClose }: { icon: ReactNode; title: string; subtitle: string; onClose: () => void }) {
  const { t } = useLanguage();
  return (
    <>
      <button type="button" className="theme-close" aria-label={t('actions.close')} onClick={onClose}>
        ✕
      </button>
      <div className="theme-hero">
        {icon}
        <h2 className="theme-title">{title}</h2>
        <p className="theme-subtitle">{subtitle}</p>
      </div>
    </>
  );
}
