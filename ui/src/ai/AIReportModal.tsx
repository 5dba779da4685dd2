// "Report AI Content": a category, an optional description and the context of the last run, kept
// on this machine.
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../i18n';
import { isDesktopApp } from '../platform';
import { addAIReport, loadAIReports, MAX_DESCRIPTION, REPORT_CATEGORIES, writeAIReportsFile } from './reports';

export interface AIReportModalProps {
  open: boolean;
  onClose: () => void;
  showToast: (message: string, type?: 'success' | 'error' | 'warning' | 'info') => void;
  lastAIAction: string | null;
  aiAgent: string | null;
  aiModel: string | null;
  lastUserPrompt: string | null;
  lastAIResponse: string | null;
}

export function AIReportModal(props: AIReportModalProps) {
  const { open, onClose, showToast } = props;
  const { t } = useLanguage();
  const [category, setCategory] = useState('');
  const [description, setDescription] = useState('');
  const [error, setError] = useState('');
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Each opening starts empty; Escape closes.
  useEffect(() => {
    if (!open) return;
    setCategory('');
    setDescription('');
    setError('');
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;

  const submit = async () => {
    if (!category) {
      setError(t('kevoai.report.validation_no_category'));
      return;
    }
    const stored = addAIReport({
      category,
      description,
      timestamp: new Date().toISOString(),
      aiAction: props.lastAIAction,
      aiAgent: props.aiAgent,
      aiModel: props.aiModel,
      userPrompt: props.lastUserPrompt,
      aiResponse: props.lastAIResponse,
    });
    if (!stored) {
      showToast(t('kevoai.report.toast_error'), 'error');
      return;
    }
    showToast(t('kevoai.report.toast_success'), 'success');
    if (isDesktopApp() && !(await writeAIReportsFile(loadAIReports()))) {
      showToast(t('kevoai.report.toast_file_warning'), 'warning');
    }
    onClose();
  };

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal-content kevoai-report-modal" role="dialog" aria-modal="true" aria-label="Report AI Content">
        <h2>{t('kevoai.report.title')}</h2>
        <fieldset className="kevoai-report-categories">
          <legend>{t('kevoai.report.category_label')}</legend>
          {REPORT_CATEGORIES.map((c) => (
            <label key={c.id} className={category === c.id ? 'selected' : undefined}>
              <input
                type="radio"
                name="report-category"
                value={c.id}
                checked={category === c.id}
                onChange={() => {
                  setCategory(c.id);
                  setError('');
                }}
              />
              {t(c.labelKey)}
            </label>
          ))}
        </fieldset>
        {error && <div className="kevoai-report-error">{error}</div>}
        <label className="kevoai-report-description">
          {t('kevoai.report.description_label')}
          <textarea
            rows={4}
            maxLength={MAX_DESCRIPTION}
            value={description}
            placeholder={t('kevoai.report.description_placeholder')}
            onChange={(e) => setDescription(e.target.value.slice(0, MAX_DESCRIPTION))}
          />
        </label>
        <div className="kevoai-report-count">
          {t('kevoai.report.char_count').replace('{{count}}', String(description.length)).replace('{{max}}', String(MAX_DESCRIPTION))}
        </div>
        <div className="kevoai-report-actions">
          <button type="button" className="btn secondary" onClick={onClose}>
            {t('kevoai.report.cancel')}
          </button>
          <button type="button" className="btn primary" onClick={() => void submit()}>
            {t('kevoai.report.submit')}
          </button>
        </div>
      </div>
    </div>
  );
}
