// The "KevoAI API Hosting" dialog: agent, host, model and key, saved to the configuration file
// (desktop) or local storage (browser).
import { useEffect, useState } from 'react';
import { useAppActions, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { createLogger } from '../platform';
import { ModalFrame, SecretInput } from '../ui-kit';
import { AGENT_PRESETS, AGENTS, API_KEY_PAGES, errorText, saveAIConfig, type AgentName, type KevoAIConfig } from './config';
import { configFields, configFieldsFilled, fillConfigFields, setConfigFields } from './configFields';
import './kevoai.css';

const log = createLogger('', { always: true });

const isAgent = (a: string): a is AgentName => (AGENTS as readonly string[]).includes(a);

export interface AIConfigModalProps {
  open: boolean;
  onClose: () => void;
  showToast: (message: string, type?: 'success' | 'error' | 'warning' | 'info') => void;
}

export function AIConfigModal({ open, onClose, showToast }: AIConfigModalProps) {
  const { t } = useLanguage();
  const [config, setConfig] = useState<KevoAIConfig>(configFields);
  // Until the stored record has been read the fields show defaults the user did not choose: they
  // can be neither edited nor saved (Save would write the defaults over the stored record).
  const [filled, setFilled] = useState(configFieldsFilled);
  useEffect(() => {
    let live = true;
    void fillConfigFields().then(() => {
      if (!live) return;
      setConfig(configFields());
      setFilled(true);
    });
    return () => {
      live = false;
    };
  }, []);
  if (!open) return null;

  const update = (patch: Partial<KevoAIConfig>) => {
    const next = { ...config, ...patch };
    setConfigFields(next);
    setConfig(next);
  };
  const chooseAgent = (agent: string) => {
    const preset = isAgent(agent) ? AGENT_PRESETS[agent] : undefined;
    update({ agent, model: preset?.model ?? config.model, host: preset?.host ?? 'http://localhost:11434' });
  };
  const save = async () => {
    if (!filled) return;
    try {
      const saved = await saveAIConfig(config);
      if (saved.where === 'file') showToast(`API Config natively saved to ${saved.path}`, 'success');
      else showToast('API Config secured to browser local storage!', 'success');
    } catch (err) {
      log.error('Failed to save API config:', errorText(err));
      showToast('Failed to save configuration', 'error');
    }
  };
  // Claude uses the host too (a server of one's own in front of the API).
  const showHost = config.agent === 'Ollama' || config.agent === 'Bedrock' || config.agent === 'Claude';
  const keyPage = isAgent(config.agent) ? API_KEY_PAGES[config.agent] : undefined;

  return (
    // Only its Close button closes it: neither Escape nor a click beside it does.
    <ModalFrame className="about-modal kevoai-config-modal" labelledBy="api-title" onClose={onClose} closeOnOverlay={false} closeOnEscape={false}>
      <div className="kevoai-config-head">
        <img src="icon-32.png" alt="RizuRazede" />
        <div>
          <h2 id="api-title">{t('about.api_hosting')}</h2>
          <p>{t('about.subtitle')}</p>
          <span className="kevoai-badge">{t('about.badge_kevoai')}</span>
        </div>
      </div>
      <div className="kevoai-config-grid">
        <div className="kevoai-config-card">
          <h3>KevoAI API Hosting</h3>
          <label>
            {t('about.api_agent')}
            <select value={config.agent} disabled={!filled} onChange={(e) => chooseAgent(e.target.value)}>
              {AGENTS.map((a) => (
                <option key={a} value={a}>
                  {a}
                </option>
              ))}
            </select>
          </label>
          {showHost && (
            <label>
              {t('about.api_host')}
              <SecretInput
                type="text"
                disabled={!filled}
                value={config.host}
                placeholder={t('about.api_host_placeholder')}
                onChange={(e) => update({ host: e.target.value })}
              />
            </label>
          )}
          <label>
            {t('about.api_model')}
            <input
              type="text"
              disabled={!filled}
              value={config.model}
              placeholder={t('about.api_model_placeholder')}
              onChange={(e) => update({ model: e.target.value })}
            />
          </label>
          <label>
            {t('about.api_key')}
            <SecretInput
              type="password"
              disabled={!filled}
              value={config.apiKey}
              autoComplete="off"
              placeholder={t('about.api_key_placeholder')}
              onChange={(e) => update({ apiKey: e.target.value })}
            />
          </label>
          <div className="kevoai-config-actions">
            <button type="button" className="btn secondary" disabled={!filled} onClick={() => void save()}>
              {t('about.save_config')}
            </button>
            {keyPage && (
              <a href={keyPage} target="_blank" rel="noopener noreferrer">
                {t('about.get_api_key')}
              </a>
            )}
          </div>
        </div>
        <div className="kevoai-config-card" />
        <div className="kevoai-config-card" />
        <div className="kevoai-config-card" />
      </div>
      <button type="button" className="btn primary" onClick={onClose}>
        {t('about.close')}
      </button>
    </ModalFrame>
  );
}

export default function AIConfigDialog({ close }: DialogProps<'aiConfig'>) {
  const { showToast } = useAppActions();
  return <AIConfigModal open onClose={close} showToast={showToast} />;
}
