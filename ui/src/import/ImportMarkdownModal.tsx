// "Import Markdown": asks for a web address and imports the text found there. The dialog stays
// open with the address after a failure, for another try.
import { useEffect, useRef, useState } from 'react';
import { useAppStore, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import './import.css';
import { importMarkdownFromUrl } from './urlImport';

export default function ImportMarkdownModal({ close }: DialogProps<'import-url'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  const [url, setUrl] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const valid = url.trim() !== '';

  useEffect(() => input.current?.focus(), []);

  const submit = () => {
    if (!valid) return;
    void importMarkdownFromUrl(store, url.trim()).then((imported) => {
      if (imported) close();
    });
  };

  return (
    <ModalFrame className="import-md-modal" onClose={close} closeOnOverlay={false}>
      <h2>{t('modals.import_md.title')}</h2>
      <p>{t('modals.import_md.subtitle')}</p>
      <div className="input-group">
        <label htmlFor="md-url">{t('modals.import_md.url_label')}</label>
        <input
          ref={input}
          id="md-url"
          type="text"
          value={url}
          placeholder={t('modals.import_md.url_placeholder')}
          onChange={(event) => setUrl(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              submit();
            }
          }}
        />
      </div>
      <ModalActions>
        <button type="button" className="modal-button cancel" onClick={close}>
          {t('modals.import_md.cancel')}
        </button>
        <button
          type="button"
          className={`modal-button submit-button ${valid ? 'active' : 'disabled'}`}
          disabled={!valid}
          onClick={submit}
        >
          {t('modals.import_md.import')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
