import { useState } from 'react';
import { FaDownload, FaLanguage, FaUpload } from 'react-icons/fa';
import { track, type DialogProps } from '../app';
import { ENGLISH_TABLE, useLanguage } from '../i18n';
import { ThemeHero } from '../themes';
import { ModalActions, ModalFrame, saveTemplate } from '../ui-kit';
import '../themes/themes.css';

export const LANGUAGE_TEMPLATE_NAME = 'rizurazede_template_en.json';

/** The English table as the template to translate from: four-space indentation, table order. */
export const languageTemplateText = (): string => JSON.stringify(ENGLISH_TABLE, null, 4);

export function downloadLanguageTemplate(): Promise<void> {
  return saveTemplate({
    fileName: LANGUAGE_TEMPLATE_NAME,
    filter: { name: 'JSON', extensions: ['json'] },
    mimeType: 'application/json',
    text: languageTemplateText(),
  });
}

// The view and the import form outlive the dialog: reopening it shows them as they were left.
const kept = { importing: false, code: '', name: '', json: '' };

// The language dialog: pick a language, import a translation table, save the English template.
export default function LanguageModal({ close }: DialogProps<'language'>) {
  const { t, language, setLanguage, availableLanguages, importLanguage } = useLanguage();
  const [importing, setImportingState] = useState(kept.importing);
  const [code, setCodeState] = useState(kept.code);
  const [name, setNameState] = useState(kept.name);
  const [json, setJsonState] = useState(kept.json);
  const keep =
    <K extends keyof typeof kept>(key: K, set: (v: (typeof kept)[K]) => void) =>
    (value: (typeof kept)[K]) => {
      kept[key] = value;
      set(value);
    };
  const setImporting = keep('importing', setImportingState);
  const setCode = keep('code', setCodeState);
  const setName = keep('name', setNameState);
  const setJson = keep('json', setJsonState);

  const submit = () => {
    let data: unknown;
    try {
      data = JSON.parse(json);
    } catch {
      window.alert(t('language_modal.invalid_json'));
      return;
    }
    try {
      importLanguage(code, name, data);
    } catch {
      window.alert(t('safeguards.language_storage_full'));
      return;
    }
    track('language', 'import');
    setImporting(false);
    setCode('');
    setName('');
    setJson('');
  };

  return (
    <ModalFrame className="theme-modal language-modal" onClose={close}>
      <ThemeHero
        icon={<FaLanguage size={48} className="theme-hero-icon" />}
        title={t(importing ? 'language_modal.import_title' : 'menu.select_language')}
        subtitle={t(importing ? 'language_modal.import_subtitle' : 'language_modal.subtitle')}
        onClose={importing ? () => setImporting(false) : close}
      />
      {importing ? (
        <>
          <form className="import-form" onSubmit={(e) => e.preventDefault()}>
            <input className="modal-input" value={code} placeholder={t('language_modal.placeholder_code')} onChange={(e) => setCode(e.target.value)} />
            <input className="modal-input" value={name} placeholder={t('language_modal.placeholder_name')} onChange={(e) => setName(e.target.value)} />
            <textarea
              className="modal-input language-json"
              value={json}
              placeholder={t('language_modal.placeholder_json')}
              onChange={(e) => setJson(e.target.value)}
            />
          </form>
          <ModalActions>
            <button type="button" className="btn" onClick={() => setImporting(false)}>
              {t('language_modal.cancel')}
            </button>
            <button type="button" className="btn primary" disabled={!code || !name || !json} onClick={submit}>
              {t('language_modal.import')}
            </button>
          </ModalActions>
        </>
      ) : (
        <>
          <div className="theme-actions">
            <button type="button" className="btn-import" onClick={() => setImporting(true)}>
              <FaUpload /> {t('language_modal.import_button')}
            </button>
          </div>
          <div className="theme-grid">
            {availableLanguages.map((lang, i) => (
              <div
                key={`${lang.code}-${i}`}
                role="button"
                tabIndex={0}
                className={lang.code === language ? 'theme-card theme-active' : 'theme-card'}
                onClick={() => {
                  setLanguage(lang.code);
                  close();
                }}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    setLanguage(lang.code);
                    close();
                  }
                }}
              >
                <div className="theme-card-header">
                  <h3>{lang.label}</h3>
                  <div className="theme-badges">
                    {lang.code === language && <span className="theme-badge">{t('language_modal.active')}</span>}
                    {lang.code === 'en' && (
                      <span
                        className="theme-badge theme-badge-template"
                        title="Download English Template"
                        onClick={(e) => {
                          e.stopPropagation();
                          track('language', 'download_template');
                          void downloadLanguageTemplate();
                        }}
                      >
                        <FaDownload size={10} /> Template
                      </span>
                    )}
                  </div>
                </div>
                <p className="theme-card-desc">{lang.name}</p>
              </div>
            ))}
          </div>
          <ModalActions>
            <button type="button" className="btn primary" onClick={close}>
              {t('actions.close')}
            </button>
          </ModalActions>
        </>
      )}
    </ModalFrame>
  );
}
