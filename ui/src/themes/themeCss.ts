// Imported themes are colour data: a style sheet that defines variables. Nothing in one may load
// from another address or run script, because a theme sheet sits in the page beside the user's
// documents and password fields.

export type ThemeCssError = 'error_name' | 'error_css' | 'error_invalid_css' | 'error_unsafe_css';

/** Decodes CSS escapes and drops comments, so that checks see what the browser's parser sees. */
function normalise(css: string): string {
  return css
    .replace(/\/\*[\s\S]*?(\*\/|$)/g, ' ')
    .replace(/\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?/g, (_, hex: string) => {
      const code = parseInt(hex, 16);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\uFFFD';
    })
    .replace(/\\\r?\n/g, '')
    .replace(/\\(.)/g, '$1')
    .toLowerCase();
}

/** An address that leaves the page: a scheme other than data:, or a network path ("//host"). */
const OUTSIDE = /^\s*['"]?\s*([a-z][a-z0-9+.-]*:|\/\/|\\\\)/;

/**
 * Why a theme sheet must be refused, or null when it is only CSS data: no @import, no url() or
 * image-set() to an outside address, no expression(), javascript: or behaviours.
 */
export function unsafeThemeCss(css: string): string | null {
  const text = normalise(css);
  if (/@import\b/.test(text)) return '@import';
  if (/@namespace\b/.test(text)) return '@namespace';
  if (/\bexpression\s*\(/.test(text)) return 'expression()';
  if (/javascript\s*:/.test(text) || /vbscript\s*:/.test(text)) return 'script address';
  if (/-moz-binding|\bbehavior\s*:/.test(text)) return 'behaviour';
  const calls = /\b(url|image-set|-webkit-image-set|image|cross-fade|src)\s*\(([^)]*)\)?/g;
  for (const m of text.matchAll(calls)) {
    const args = m[2] ?? '';
    for (const part of args.split(',')) {
      const scheme = part.match(OUTSIDE);
      if (scheme && scheme[1] !== 'data:') return `${m[1]}() to an outside address`;
    }
  }
  return null;
}

/** The import form's checks in order; the first failing one wins. */
export function checkThemeImport(name: string, css: string): ThemeCssError | null {
  if (!name.trim()) return 'error_name';
  const sheet = css.trim();
  if (!sheet) return 'error_css';
  if (!sheet.includes(':root') || !sheet.includes('--')) return 'error_invalid_css';
  if (unsafeThemeCss(sheet)) return 'error_unsafe_css';
  return null;
}

/** The name a loaded file suggests: the first ".css" removed, "-" as spaces, first letter capital. */
export function nameFromCssFile(fileName: string): string {
  const base = fileName.replace('.css', '').replace(/-/g, ' ');
  return base.charAt(0).toUpperCase() + base.slice(1);
}
