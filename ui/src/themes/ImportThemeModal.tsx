import { useRef, useState, type ChangeEvent } from 'react';
import { FaExclamationTriangle, FaUpload } from 'react-icons/fa';
import { fillParams, track, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import './dialogs';
import { ThemeHero } from './ThemeHero';
import { THEME_LIMITS, checkThemeImport, nameFromCssFile, type ThemeCssError } from './themeCss';
import { handleThemeImport } from './themes';
import './themes.css';

// Imports a custom theme from pasted CSS or a .css file; the theme is stored and applied at once.
export default function ImportThemeModal({ close }: DialogProps<'importTheme'>) {
  const { t } = useLanguage();
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [css, setCss] = useState('');
  const [error, setError] = useState('');
  const picker = useRef<HTMLInputElement>(null);

  const errorText = (key: ThemeCssError) => {
    if (key === 'error_unsafe_css') return t('safeguards.theme_unsafe_css');
    if (key === 'error_too_large') return fillParams(t('safeguards.theme_too_large'), { size: THEME_LIMITS.kilobytes });
    if (key === 'error_too_many_variables') return fillParams(t('safeguards.theme_too_many_variables'), { count: THEME_LIMITS.variables });
    return t(`modals.import_theme.${key}`);
  };

  const loadFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    if (!file) return;
    if (!file.name.endsWith('.css')) {
      setError(t('modals.import_theme.error_file_type'));
      return;
    }
    file.text().then(
      (text) => {
        setCss(text);
        setName((current) => current || nameFromCssFile(file.name));
        setError('');
      },
      () => setError(t('modals.import_theme.error_read')),
    );
  };

  const submit = () => {
    setError('');
    const problem = checkThemeImport(name, css);
    if (problem) {
      setError(errorText(problem));
      return;
    }
    track('theme', 'import');
    handleThemeImport(name.trim(), description.trim(), css.trim());
    close();
  };

  return (
    <ModalFrame className="import-theme-modal" onClose={close}>
      <ThemeHero
        icon={<FaUpload size={48} className="theme-hero-icon" />}
        title={t('modals.import_theme.title')}
        subtitle={t('modals.import_theme.subtitle')}
        onClose={close}
      />
      <form className="import-form" onSubmit={(e) => e.preventDefault()}>
        <label>
          {t('modals.import_theme.name')} *
          <input className="modal-input" value={name} placeholder="My Custom Theme" onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          {t('modals.import_theme.description', 'Description')}
          <input
            className="modal-input"
            value={description}
            placeholder="A beautiful custom theme"
            onChange={(e) => setDescription(e.target.value)}
          />
        </label>
        <label htmlFor="import-theme-css">{t('modals.import_theme.css_label')} *</label>
        <button type="button" className="btn secondary" onClick={() => picker.current?.click()}>
          {t('modals.import_theme.load_file', 'Load from .css file')}
        </button>
        <input ref={picker} type="file" accept=".css" hidden data-testid="theme-file" onChange={loadFile} />
        <textarea
          id="import-theme-css"
          className="modal-input import-theme-css"
          rows={12}
          value={css}
          placeholder={t('modals.import_theme.css_placeholder')}
          onChange={(e) => setCss(e.target.value)}
        />
        {error && (
          <div className="import-error" role="alert">
            <FaExclamationTriangle /> {error}
          </div>
        )}
      </form>
      <ModalActions>
        <button type="button" className="btn secondary" onClick={close}>
          {t('actions.cancel')}
        </button>
        <button type="button" className="btn primary" onClick={submit}>
          {t('modals.import_theme.submit')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
