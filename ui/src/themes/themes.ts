// Applying the colour theme: one theme sheet (a link to themes/<id>.css or the custom style
// element) is in the document at a time, and the choice is stored.
import { createLogger } from '../platform';
import { THEME_LIMITS, rebuildThemeSheet, type ThemeLimit } from './themeCss';

const log = createLogger('Themes', { always: true });

export const THEME_KEY = 'rizurazede-theme';
export const THEME_CUSTOM_KEY = 'rizurazede-theme-custom';
export const CUSTOM_THEMES_KEY = 'rizurazede-custom-themes';
const CUSTOM_STYLE_ID = 'custom-theme-style';

export interface CustomTheme {
  id: string;
  name: string;
  description: string;
  css: string;
}

export interface ThemeInfo {
  id: string;
  name: string;
  description: string;
  isBuiltIn: boolean;
}

export const BUILT_IN_THEMES: readonly ThemeInfo[] = [
  { id: 'default', name: 'Default', description: 'Original dark theme with purple/gray', isBuiltIn: true },
  { id: 'ocean-blue', name: 'Ocean Blue', description: 'Cool blue theme', isBuiltIn: true },
  { id: 'sunset-orange', name: 'Sunset Orange', description: 'Warm orange theme', isBuiltIn: true },
  { id: 'jade-green', name: 'Jade Green', description: 'Natural green theme', isBuiltIn: true },
  { id: 'dark-high-contrast', name: 'Dark High Contrast', description: 'High contrast black/white/bright', isBuiltIn: true },
  { id: 'black-white', name: 'Black & White', description: 'Pure black and white with 3px borders', isBuiltIn: true },
];

export function getStoredTheme(): string {
  return localStorage.getItem(THEME_KEY) ?? 'default';
}

export function isStoredThemeCustom(): boolean {
  return localStorage.getItem(THEME_CUSTOM_KEY) === 'true';
}

export function getCustomThemes(): CustomTheme[] {
  const raw = localStorage.getItem(CUSTOM_THEMES_KEY);
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    if (Array.isArray(list)) return list.filter(isCustomTheme);
    log.warn('Stored custom themes are not a list; treating them as none');
  } catch (error) {
    log.warn('Stored custom themes are not valid JSON; treating them as none:', error);
  }
  return [];
}

function isCustomTheme(value: unknown): value is CustomTheme {
  const v = value as Partial<CustomTheme> | null;
  return !!v && typeof v.id === 'string' && typeof v.name === 'string' && typeof v.css === 'string';
}

/** Stores a custom theme, replacing one with the same id or adding it at the end. */
export function saveCustomTheme(theme: CustomTheme): void {
  const list = getCustomThemes();
  const at = list.findIndex((t) => t.id === theme.id);
  if (at >= 0) list[at] = theme;
  else list.push(theme);
  localStorage.setItem(CUSTOM_THEMES_KEY, JSON.stringify(list));
}

export function deleteCustomTheme(id: string): void {
  localStorage.setItem(CUSTOM_THEMES_KEY, JSON.stringify(getCustomThemes().filter((t) => t.id !== id)));
}

/** The id a custom theme gets from its name: lower case, each run of white space a "-". */
export const themeIdFromName = (name: string): string => name.toLowerCase().replace(/\s+/g, '-');

/** Stores an imported theme and applies it; gives its id. */
export function handleThemeImport(name: string, description: string, css: string): string {
  const id = themeIdFromName(name);
  saveCustomTheme({ id, name, description, css });
  applyTheme(id, true);
  return id;
}

/** A stored custom theme that was not applied because it passes one of the import limits. */
export interface RefusedTheme {
  name: string;
  limit: ThemeLimit;
}

/** The notice for a theme that was not applied: its translation key and values. */
export function refusedThemeNotice({ name, limit }: RefusedTheme): { key: string; params: Record<string, string | number> } {
  return limit === 'size'
    ? { key: 'safeguards.theme_skipped_too_large', params: { name, size: THEME_LIMITS.kilobytes } }
    : { key: 'safeguards.theme_skipped_too_many_variables', params: { name, count: THEME_LIMITS.variables } };
}

// Set once, by the start's theme; the notice is shown when the page has its language.
let refusedAtStart: RefusedTheme | null = null;

/** The stored theme the start did not apply, if any. */
export const themeRefusedAtStart = (): RefusedTheme | null => refusedAtStart;

/**
 * Applies the stored choice at start. A stored custom theme that no longer exists falls back to
 * the default sheet for this start; the stored keys stay as they are. One over the import limits
 * (stored before they were checked) is not read at all: the default theme is applied and stored.
 */
export function applyStoredTheme(): void {
  const id = getStoredTheme();
  const custom = isStoredThemeCustom();
  if (custom && !getCustomThemes().some((t) => t.id === id)) {
    log.warn(`Stored custom theme "${id}" no longer exists; showing the default theme`);
    applySheet('default', false);
    document.body.setAttribute('data-theme', 'default');
    return;
  }
  refusedAtStart = applyTheme(id, custom);
}

export function removeCustomThemeStyle(): void {
  document.getElementById(CUSTOM_STYLE_ID)?.remove();
}

/**
 * Puts an imported theme in the page: never its own text, only the variables read from it (what it
 * leaves out takes the default theme's value). Gives the limit a theme passes, which is not put in.
 */
export function injectCustomThemeStyle(css: string): ThemeLimit | null {
  removeCustomThemeStyle();
  const rebuilt = rebuildThemeSheet(css);
  if ('refused' in rebuilt) {
    if (rebuilt.refused !== 'unreadable') return rebuilt.refused;
    log.warn('Custom theme could not be read; no theme sheet applied');
    return null;
  }
  const style = document.createElement('style');
  style.id = CUSTOM_STYLE_ID;
  style.textContent = rebuilt.sheet;
  document.head.appendChild(style);
  return null;
}

/**
 * Applies a theme and stores the choice. A custom theme over the import limits is not applied: the
 * default theme is applied and stored in its place, and the theme and its limit are given back.
 */
export function applyTheme(themeId: string, isCustom = false): RefusedTheme | null {
  const refused = applySheet(themeId, isCustom);
  if (refused) {
    log.warn(`Custom theme "${themeId}" passes the ${refused.limit} limit; showing the default theme`);
    applyTheme('default');
    return refused;
  }
  localStorage.setItem(THEME_KEY, themeId);
  localStorage.setItem(THEME_CUSTOM_KEY, isCustom ? 'true' : 'false');
  document.body.setAttribute('data-theme', themeId);
  return null;
}

function applySheet(themeId: string, isCustom: boolean): RefusedTheme | null {
  removeCustomThemeStyle();
  document.querySelectorAll('link[data-theme]').forEach((el) => el.remove());
  if (isCustom) {
    const theme = getCustomThemes().find((t) => t.id === themeId);
    const limit = theme ? injectCustomThemeStyle(theme.css) : null;
    return theme && limit ? { name: theme.name, limit } : null;
  }
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = `themes/${encodeURIComponent(themeId)}.css`;
  link.setAttribute('data-theme', themeId);
  document.head.appendChild(link);
  return null;
}
