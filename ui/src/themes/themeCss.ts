// Imported themes are colour data. The page never receives an imported sheet's own text: the
// sheet is parsed by the web view's CSS parser into a style sheet that is never applied, and the
// sheet the page gets is written here from the variables of its :root and [data-theme] rules
// alone, each value checked to be colour syntax. A theme sheet sits beside the user's documents
// and secret fields, so nothing of it may load from an address, read an attribute or select
// elements.
import defaultThemeCss from '../../public/themes/default.css?raw';

export type ThemeCssError =
  | 'error_name'
  | 'error_css'
  | 'error_invalid_css'
  | 'error_unsafe_css'
  | 'error_too_large'
  | 'error_too_many_variables';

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
/**
 * The web view's parser drops an @import of a sheet it builds without a word, so the text is
 * searched for one (escapes decoded). An @import named in a comment is refused too.
 */
const IMPORT_RULE = /@import/i;

/**
 * Limits of an imported theme, far above any real one (a built-in theme is under 4 KB with 74
 * variables), so that reading and applying a theme stays quick wherever it comes from.
 */
export const THEME_LIMITS = { kilobytes: 256, variables: 2000 } as const;
export type ThemeLimit = 'size' | 'variables';
/** The longest a variable's value may grow once its var() references give way to their values. */
const MAX_EXPANDED = 4096;

type Variables = Map<string, string>;

export interface ThemeSheet {
  /** The variables of the theme's root rules, and of its light and dark blocks, in source order. */
  base: Variables;
  schemes: Record<Scheme, Variables>;
  /** What the sheet holds that a theme may not: a loading rule, or a call that loads or reads. */
  unsafe: string[];
  /** How many variables the sheet declares, in any rule. */
  declared: number;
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
  const theme: ThemeSheet = { base: new Map(), schemes: { light: new Map(), dark: new Map() }, unsafe: [], declared: 0 };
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
          if (!name.startsWith('--')) continue;
          theme.declared++;
          if (themeRule) (scheme ? theme.schemes[scheme] : theme.base).set(name, value);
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

/** The size limit a sheet's text passes, if any; measured before the sheet is parsed. */
function sizeOverLimit(css: string): boolean {
  const max = THEME_LIMITS.kilobytes * 1024;
  return css.length > max || new TextEncoder().encode(css).length > max;
}

type ReadResult = { theme: ThemeSheet } | { over: ThemeLimit } | null;

/** Reads a sheet within the limits, or says which limit it passes; null when it cannot be parsed. */
function readWithinLimits(css: string): ReadResult {
  if (sizeOverLimit(css)) return { over: 'size' };
  const theme = readThemeSheet(css);
  if (!theme) return null;
  return theme.declared > THEME_LIMITS.variables ? { over: 'variables' } : { theme };
}

/** Reads an imported sheet: its theme variables and whatever in it would load or read. */
export function readThemeSheet(css: string): ThemeSheet | null {
  const rules = parseRules(css);
  if (!rules) return null;
  const theme = readTheme(rules);
  if (IMPORT_RULE.test(unescape(css))) theme.unsafe.unshift('@import');
  return theme;
}

/**
 * The variables a colour value refers to through var(), or null when the value is not colour
 * syntax: identifiers, numbers, hex colours and the colour functions only.
 */
function colourReferences(value: string): string[] | null {
  if (!VALUE_CHARS.test(value)) return null;
  let depth = 0;
  for (const ch of value) {
    if (ch === '(') depth++;
    else if (ch === ')' && --depth < 0) return null;
  }
  if (depth !== 0) return null;
  const refs: string[] = [];
  for (const call of value.matchAll(/([a-zA-Z-]*)\(\s*([^,()\s]*)/g)) {
    const fn = call[1].toLowerCase();
    if (fn === 'var') refs.push(call[2]);
    else if (!COLOUR_FUNCTIONS.has(fn)) return null;
  }
  return refs;
}

/** Whether a variable's value is colour syntax that refers to nothing outside `defined`. */
export function isColourValue(value: string, defined: ReadonlySet<string>): boolean {
  return colourReferences(value)?.every((name) => defined.has(name)) ?? false;
}

interface Definition {
  vars: Variables;
  name: string;
  length: number;
  refs: string[];
}

/**
 * Groups of variables that refer to each other, each group after every group it refers to
 * (Tarjan's algorithm, without recursion so that a long chain cannot exhaust the stack).
 */
function referenceGroups(names: Iterable<string>, edges: (name: string) => readonly string[]): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  for (const root of names) {
    if (index.has(root)) continue;
    const path: { name: string; next: number }[] = [];
    const enter = (name: string) => {
      index.set(name, index.size);
      low.set(name, index.get(name)!);
      stack.push(name);
      onStack.add(name);
      path.push({ name, next: 0 });
    };
    enter(root);
    while (path.length) {
      const top = path[path.length - 1];
      const out = edges(top.name);
      if (top.next < out.length) {
        const to = out[top.next++];
        if (!index.has(to)) enter(to);
        else if (onStack.has(to)) low.set(top.name, Math.min(low.get(top.name)!, index.get(to)!));
        continue;
      }
      path.pop();
      if (path.length) {
        const parent = path[path.length - 1].name;
        low.set(parent, Math.min(low.get(parent)!, low.get(top.name)!));
      }
      if (low.get(top.name) === index.get(top.name)) {
        const group: string[] = [];
        let name: string;
        do {
          name = stack.pop()!;
          onStack.delete(name);
          group.push(name);
        } while (name !== top.name);
        groups.push(group);
      }
    }
  }
  return groups;
}

/**
 * Keeps the theme's variables whose var() references resolve, in one walk over the references:
 * a value must be colour syntax, every variable it names must be one the page will have (kept
 * here or a default), no chain of references may come back to where it started, and the value
 * with its references put in stays short. What is dropped takes the default theme's value.
 */
function keepResolvable(groups: Variables[], fallback: Variables): void {
  const definitions = new Map<string, Definition[]>();
  for (const vars of groups) {
    for (const [name, value] of vars) {
      const refs = colourReferences(value);
      if (!refs) vars.delete(name);
      else definitions.set(name, [...(definitions.get(name) ?? []), { vars, name, length: value.length, refs }]);
    }
  }
  const edges = new Map<string, string[]>();
  for (const [name, defs] of definitions) edges.set(name, [...new Set(defs.flatMap((d) => d.refs))]);
  // The length each variable's value grows to with its references put in; absent: it is not there.
  const expanded = new Map<string, number>();
  for (const group of referenceGroups(definitions.keys(), (name) => edges.get(name) ?? [])) {
    // A reference into its own group is part of a loop, which no value can resolve.
    const members = new Set(group);
    for (const name of group) {
      let longest = -1;
      for (const def of definitions.get(name) ?? []) {
        let length = def.length;
        // Each var(--name) gives way to the value it names.
        for (const ref of def.refs) length += (members.has(ref) ? Infinity : (expanded.get(ref) ?? Infinity)) - `var(${ref})`.length;
        if (length > MAX_EXPANDED) def.vars.delete(name);
        else longest = Math.max(longest, length);
      }
      const fallen = fallback.get(name);
      if (longest < 0 && fallen !== undefined) longest = fallen.length;
      if (longest >= 0) expanded.set(name, longest);
    }
  }
}

/** Why a theme cannot be applied: over a limit, or not readable by the web view at all. */
export type ThemeRefusal = ThemeLimit | 'unreadable';

let defaults: Variables | null = null;
/** The default theme's variables: what a custom theme leaves out falls back to them. */
function defaultVariables(): Variables {
  if (!defaults) defaults = readThemeSheet(defaultThemeCss)?.base ?? new Map();
  return defaults;
}

const block = (selector: string, vars: Variables) =>
  `${selector} {\n${Array.from(vars, ([name, value]) => `  ${name}: ${value};`).join('\n')}\n}\n`;

/**
 * The sheet the page gets for an imported theme: the default theme's variables, then the theme's
 * own that pass the checks, then its light and dark blocks. The theme dialog keeps the default
 * colours, so that a theme that is hard to read can always be switched away from. A theme over
 * the limits, or one the web view cannot parse, gets no sheet: the reason is given instead.
 */
export function rebuildThemeSheet(css: string): { sheet: string } | { refused: ThemeRefusal } {
  const read = readWithinLimits(css);
  if (!read) return { refused: 'unreadable' };
  if ('over' in read) return { refused: read.over };
  const { theme } = read;
  const fallback = defaultVariables();
  const groups = [theme.base, theme.schemes.light, theme.schemes.dark].map(
    (vars) => new Map(Array.from(vars).filter(([name]) => VARIABLE_NAME.test(name))),
  );
  keepResolvable(groups, fallback);
  const [base, ...schemes] = groups;
  let out = block(':root', fallback) + block(':root', base);
  SCHEMES.forEach((scheme, i) => {
    if (schemes[i].size) out += `@media (prefers-color-scheme: ${scheme}) {\n${block(':root', schemes[i])}}\n`;
  });
  return { sheet: out + block('.modal-content.theme-modal', fallback) };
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
  const read = readWithinLimits(sheet);
  if (read && 'over' in read) return read.over === 'size' ? 'error_too_large' : 'error_too_many_variables';
  if (!read || read.theme.unsafe.length) return 'error_unsafe_css';
  return null;
}

/** The name a loaded file suggests: the first ".css" removed, "-" as spaces, first letter capital. */
export function nameFromCssFile(fileName: string): string {
  const base = fileName.replace('.css', '').replace(/-/g, ' ');
  return base.charAt(0).toUpperCase() + base.slice(1);
}
