// "Report AI Content": a category, an optional description and the context of the last run, kept
// on this machine.
import { useEffect, useState } from 'react';
import { useLanguage } from '../i18n';
import { isDesktopApp } from '../platform';
import { ModalFrame } from '../ui-kit';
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
  // Each opening starts empty; Escape and a click beside it close it (the frame's way).
  useEffect(() => {
    if (!open) return;
    setCategory('');
    setDescription('');
    setError('');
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
    <ModalFrame className="kevoai-report-modal" label="Report AI Content" onClose={onClose}>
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
    </ModalFrame>
  );
}
