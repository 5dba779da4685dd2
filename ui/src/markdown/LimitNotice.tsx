import { useLanguage } from '../i18n/context';
import { MAX_DELIMITERS, MAX_NESTING, MAX_UNDERLINES, RENDER_BUDGET_MS, type LimitHit } from './bounds';

const KEYS = {
  nesting: ['safeguards.markdown_nesting_limit', { depth: MAX_NESTING }],
  delimiters: ['safeguards.markdown_delimiter_limit', { count: MAX_DELIMITERS }],
  underlines: ['safeguards.markdown_underline_limit', { count: MAX_UNDERLINES }],
  time: ['safeguards.markdown_time_limit', { seconds: RENDER_BUDGET_MS / 1000 }],
} as const;

/** The notice of a part left out: of one line, or of several. */
const keyOf = ({ kind, line, to }: LimitHit, message: boolean): string =>
  kind !== 'time' ? KEYS[kind][0] : message ? 'safeguards.message_time_limit' : to !== undefined && to > line ? KEYS.time[0] : 'safeguards.markdown_time_limit_line';

/**
 * Says which bound a rendered text went past, from where, and what was shown instead; `message`:
 * the text is a message, shown as written when it could not be rendered.
 */
export function LimitNotice({ limits, className, message = false }: { limits: readonly LimitHit[]; className: string; message?: boolean }) {
  const { t } = useLanguage();
  if (limits.length === 0) return null;
  return (
    <div className={className} role="status">
      {limits.map((limit) => {
        const { kind, line, to, seconds } = limit;
        const fill: Record<string, number> = { ...KEYS[kind][1], line, to: to ?? line, ...(seconds === undefined ? {} : { seconds }) };
        return (
          <p key={`${kind}:${line}`}>{t(keyOf(limit, message)).replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in fill ? String(fill[name]) : whole))}</p>
        );
      })}
    </div>
  );
}

/** Says that the preview is still rendering the text. */
export function WorkingNotice({ className }: { className: string }) {
  const { t } = useLanguage();
  return (
    <div className={className} role="status" aria-live="polite">
      {t('safeguards.preview_working')}
    </div>
  );
}
