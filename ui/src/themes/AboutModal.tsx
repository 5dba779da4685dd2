import { useEffect, useState } from 'react';
import { hasAnalyticsConsent, setAnalyticsConsent } from '../analytics';
import type { DialogProps } from '../app';
import { StrongText, useLanguage } from '../i18n';
import { ModalFrame } from '../ui-kit';
import './themes.css';
import { RELEASE_PAGE_URL, checkForUpdate, compareVersions } from './updates';

export const PRODUCT_SITE_URL = 'https://rizurazede.example/';
export const MAKER_SITE_URL = 'https://rizurazede.example/roadmap';
const POWERED_BY: Array<[string, string]> = [
  ['Mermaid', 'https://mermaid.js.org/'],
  ['Markdown', 'https://commonmark.org/'],
  ['PlantUML', 'https://plantuml.com/'],
  ['KaTeX', 'https://katex.org/'],
];

const newWindow = { target: '_blank', rel: 'noopener noreferrer' } as const;

// The About dialog: what the product is, its versions, credits and the analytics switch.
export default function AboutModal({ close }: DialogProps<'about'>) {
  const { t } = useLanguage();
  const [versions, setVersions] = useState<{ running: string; available: string } | null>(null);
  const [consent, setConsent] = useState(hasAnalyticsConsent);
  useEffect(() => {
    let live = true;
    void checkForUpdate().then((c) => live && setVersions({ running: c.running, available: c.available }));
    return () => {
      live = false;
    };
  }, []);
  const running = versions?.running ?? '...';
  const available = versions?.available ?? '...';
  const newer = !!versions && versions.available !== 'unknown' && compareVersions(versions.running, versions.available) === -1;

  return (
    <ModalFrame className="about-modal" onClose={close} closeOnOverlay={false} label={t('about.title')}>
      <button type="button" className="icon-btn about-close" aria-label={t('actions.close')} title={t('actions.close')} onClick={close}>
        ✕
      </button>
      <div className="about-hero">
        <a href={PRODUCT_SITE_URL} {...newWindow}>
          <img src="icon-32.png" alt="RizuRazede" />
        </a>
        <div>
          <h2>{t('about.title')}</h2>
          <p>{t('about.subtitle')}</p>
          <div className="about-badges">
            {['badge_markdown', 'badge_templates', 'badge_mermaid', 'badge_import_docx', 'badge_export', 'badge_kevogit', 'badge_rorodivoz', 'badge_kevoai'].map(
              (key) => (
                <span className="badge" key={key}>
                  {t(`about.${key}`)}
                </span>
              ),
            )}
            <a className="badge" href={MAKER_SITE_URL} {...newWindow} style={{ textDecoration: 'none' }}>
              {t('about.badge_roadmap')}
            </a>
          </div>
        </div>
      </div>
      <div className="about-grid">
        <div className="about-column">
          <div className="about-card">
            <h3>{t('about.what_it_is')}</h3>
            <p>{t('about.what_it_is_desc')}</p>
          </div>
          <div className="about-card">
            <h3>{t('about.what_it_does')}</h3>
            <ul>
              <li>{t('about.what_it_does_li1')}</li>
              <li>{t('about.what_it_does_li3')}</li>
            </ul>
          </div>
          <div className="about-card">
            <h3>{t('about.custom_themes')}</h3>
            <p>{t('about.custom_themes_desc1')}</p>
          </div>
          <div className="about-card about-split">
            <div>
              <h3>{t('about.credits')}</h3>
              <p>
                {t('about.running_version', 'Running Version:')} <strong data-testid="about-running">{running}</strong>
              </p>
              <p>
                {t('about.available_version', 'Available Version:')} <strong data-testid="about-available">{available}</strong>
              </p>
              {newer && (
                <p>
                  Latest Version:{' '}
                  <a className="about-link" href={RELEASE_PAGE_URL} {...newWindow}>
                    Download Latest
                  </a>
                </p>
              )}
            </div>
            <div>
              <h3>{t('about.powered_by')}</h3>
              {POWERED_BY.map(([name, url]) => (
                <p key={name}>
                  <a href={url} {...newWindow}>
                    <strong>{name}</strong>
                  </a>{' '}
                  - {t('about.official_module')}
                </p>
              ))}
            </div>
          </div>
        </div>
        <div className="about-column">
          <div className="about-card">
            <h3>{t('about.git_integration')}</h3>
            <p>{t('about.git_integration_desc1')}</p>
            <p>{t('about.git_integration_desc2')}</p>
          </div>
          <div className="about-card">
            <h3>{t('about.cloud_integration_title')}</h3>
            <p>
              <StrongText text={t('about.cloud_integration_desc')} />
            </p>
          </div>
        </div>
      </div>
      <div className="about-actions">
        <label>
          <input
            type="checkbox"
            checked={consent}
            onChange={(e) => {
              setConsent(e.target.checked);
              setAnalyticsConsent(e.target.checked);
            }}
          />{' '}
          {t('analytics.toggle_label')} <span className="about-muted">{t('analytics.toggle_description')}</span>
        </label>
        <button type="button" className="btn primary" onClick={close}>
          {t('about.close', 'Close')}
        </button>
      </div>
    </ModalFrame>
  );
}
