import { useLanguage } from '../i18n/context';
import { MAX_DELIMITERS, MAX_NESTING, RENDER_BUDGET_MS, type LimitHit } from './bounds';

const KEYS = {
  nesting: ['safeguards.markdown_nesting_limit', { depth: MAX_NESTING }],
  delimiters: ['safeguards.markdown_delimiter_limit', { count: MAX_DELIMITERS }],
  time: ['safeguards.markdown_time_limit', { seconds: RENDER_BUDGET_MS / 1000 }],
} as const;

/** Says which bound a rendered text went past, from where, and what was shown instead. */
export function LimitNotice({ limits, className }: { limits: readonly LimitHit[]; className: string }) {
  const { t } = useLanguage();
  if (limits.length === 0) return null;
  return (
    <div className={className} role="status">
      {limits.map(({ kind, line, to }) => {
        const [key, values] = KEYS[kind];
        const fill: Record<string, number> = { ...values, line, to: to ?? line };
        return <p key={`${kind}:${line}`}>{t(key).replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in fill ? String(fill[name]) : whole))}</p>;
      })}
    </div>
  );
}
