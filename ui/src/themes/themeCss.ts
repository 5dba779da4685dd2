// Imported themes are colour data. The page never receives an imported sheet's own text: the
// sheet is parsed by the web view's CSS parser into a style sheet that is never applied, and the
// sheet the page gets is written here from the variables of its :root and [data-theme] rules
// alone, each value checked to be colour syntax. A theme sheet sits beside the user's documents
// and secret fields, so nothing of it may load from an address, read an attribute or select
// elements.
import defaultThemeCss from '../../public/themes/default.css?raw';

export type ThemeCssError = 'error_name' | 'error_css' | 'error_invalid_css' | 'error_unsafe_css';

/** Functions a variable's value may call: colours, and var() of a variable the sheet defines. */
const COLOUR_FUNCTIONS = new Set(['rgb', 'rgba', 'hsl', 'hsla', 'hwb', 'lab', 'lch', 'oklab', 'oklch', 'color', 'color-mix', 'light-dark']);
/** A variable's value: identifiers, numbers, hex colours, commas, slashes and parentheses only. */
const VALUE_CHARS = /^[a-zA-Z0-9#%.,()\s+/-]+$/;
const VARIABLE_NAME = /^--[a-zA-Z0-9_-]+$/;
/** Selectors whose variables make up a theme: the document root and the theme attribute. */
const THEME_SELECTOR = /^(?::root|html|body)?(?:\[data-theme(?:[~|^$*]?="[^"\\]*")?\])?$/;
const SCHEMES = ['light', 'dark'] as const;
type Scheme = (typeof SCHEMES)[number];
const SCHEME_MEDIA = new Map<string, Scheme>(SCHEMES.map((s) => [`(prefers-color-scheme: ${s})`, s]));
/** Functions that load from an address or read the document, in any rule of an imported sheet. */
const LOADING = /(?:^|[^a-z0-9_-])(-[a-z]+-)?(url|image-set|image|cross-fade|element|src|attr|expression|paint)\(/i;
/** @import, @font-face and @namespace (CSSRule's type numbers). */
const LOADING_RULES = new Set([3, 5, 10]);

type Variables = Map<string, string>;

export interface ThemeSheet {
  /** The variables of the theme's root rules, and of its light and dark blocks, in source order. */
  base: Variables;
  schemes: Record<Scheme, Variables>;
  /** What the sheet holds that a theme may not: a loading rule, or a call that loads or reads. */
  unsafe: string[];
}

/** Parses with the web view's own parser into a sheet that is never applied to the page. */
function parseRules(css: string): CSSRuleList | null {
  if (typeof CSSStyleSheet === 'undefined' || typeof CSSStyleSheet.prototype.replaceSync !== 'function') return null;
  const sheet = new CSSStyleSheet();
  try {
    sheet.replaceSync(css);
  } catch {
    return null;
  }
  return sheet.cssRules;
}

/** CSS escapes decoded, so that a check sees the function a parser would see. */
const unescape = (text: string) =>
  text.replace(/\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\([^\n])/g, (_, hex: string | undefined, ch: string | undefined) =>
    hex ? String.fromCodePoint(Math.min(parseInt(hex, 16) || 0xfffd, 0x10ffff)) : (ch ?? ''),
  );

function readTheme(rules: CSSRuleList): ThemeSheet {
  const theme: ThemeSheet = { base: new Map(), schemes: { light: new Map(), dark: new Map() }, unsafe: [] };
  const walk = (list: CSSRuleList, scheme: Scheme | null, inTheme: boolean) => {
    for (const rule of Array.from(list)) {
      if (LOADING_RULES.has(rule.type)) theme.unsafe.push(rule.cssText.slice(0, 60));
      if (rule instanceof CSSStyleRule) {
        const selectors = rule.selectorText.split(',').map((s) => s.trim());
        const themeRule = inTheme && selectors.every((s) => s !== '' && THEME_SELECTOR.test(s));
        for (let i = 0; i < rule.style.length; i++) {
          const name = rule.style[i];
          const value = rule.style.getPropertyValue(name).trim();
          if (LOADING.test(unescape(value))) theme.unsafe.push(`${name}: ${value.slice(0, 60)}`);
          if (themeRule && name.startsWith('--')) (scheme ? theme.schemes[scheme] : theme.base).set(name, value);
        }
        // Nested rules select elements of their own: read for what they load, never kept.
        if ('cssRules' in rule) walk((rule as CSSGroupingRule).cssRules, null, false);
      } else if (rule instanceof CSSMediaRule) {
        const wanted = SCHEME_MEDIA.get(rule.media.mediaText.trim().toLowerCase());
        walk(rule.cssRules, wanted ?? null, inTheme && !scheme && wanted !== undefined);
      } else if ('cssRules' in rule) {
        walk((rule as CSSGroupingRule).cssRules, null, false);
      }
    }
  };
  walk(rules, null, true);
  return theme;
}

/** Reads an imported sheet: its theme variables and whatever in it would load or read. */
export function readThemeSheet(css: string): ThemeSheet | null {
  const rules = parseRules(css);
  return rules ? readTheme(rules) : null;
}

/** Whether a variable's value is colour syntax that refers to nothing outside `defined`. */
export function isColourValue(value: string, defined: ReadonlySet<string>): boolean {
  if (!VALUE_CHARS.test(value)) return false;
  let depth = 0;
  for (const ch of value) {
    if (ch === '(') depth++;
    else if (ch === ')' && --depth < 0) return false;
  }
  if (depth !== 0) return false;
  for (const call of value.matchAll(/([a-zA-Z-]*)\(\s*([^,()\s]*)/g)) {
    const fn = call[1].toLowerCase();
    if (fn === 'var' ? !defined.has(call[2]) : !COLOUR_FUNCTIONS.has(fn)) return false;
  }
  return true;
}

let defaults: Variables | null = null;
/** The default theme's variables: what a custom theme leaves out falls back to them. */
function defaultVariables(): Variables {
  if (!defaults) defaults = readThemeSheet(defaultThemeCss)?.base ?? new Map();
  return defaults;
}

const block = (selector: string, vars: Variables) =>
  `${selector} {\n${Array.from(vars, ([name, value]) => `  ${name}: ${value};`).join('\n')}\n}\n`;

/**
 * The sheet the page gets for an imported theme, or null when the web view cannot parse one: the
 * default theme's variables, then the theme's own that pass the checks, then its light and dark
 * blocks. The theme dialog keeps the default colours, so that a theme that is hard to read can
 * always be switched away from.
 */
export function rebuildThemeSheet(css: string): string | null {
  const theme = readThemeSheet(css);
  if (!theme) return null;
  const fallback = defaultVariables();
  const groups = [theme.base, theme.schemes.light, theme.schemes.dark].map(
    (vars) => new Map(Array.from(vars).filter(([name]) => VARIABLE_NAME.test(name))),
  );
  // A var() must name a variable this sheet keeps: drop values until every reference resolves.
  for (let changed = true; changed; ) {
    changed = false;
    const defined = new Set([...fallback.keys(), ...groups.flatMap((vars) => Array.from(vars.keys()))]);
    for (const vars of groups) {
      for (const [name, value] of vars) {
        if (!isColourValue(value, defined)) {
          vars.delete(name);
          changed = true;
        }
      }
    }
  }
  const [base, ...schemes] = groups;
  let out = block(':root', fallback) + block(':root', base);
  SCHEMES.forEach((scheme, i) => {
    if (schemes[i].size) out += `@media (prefers-color-scheme: ${scheme}) {\n${block(':root', schemes[i])}}\n`;
  });
  return out + block('.modal-content.theme-modal', fallback);
}

/** Why an imported sheet is refused, or null when it only defines colours. */
export function unsafeThemeCss(css: string): string | null {
  const theme = readThemeSheet(css);
  if (!theme) return 'not readable';
  return theme.unsafe[0] ?? null;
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
