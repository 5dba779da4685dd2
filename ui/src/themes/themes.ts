// Applying the colour theme: one theme sheet (a link to themes/<id>.css or the custom style
// element) is in the document at a time, and the choice is stored.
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
    return Array.isArray(list) ? (list as CustomTheme[]) : [];
  } catch {
    return [];
  }
}

export function removeCustomThemeStyle(): void {
  document.getElementById(CUSTOM_STYLE_ID)?.remove();
}

export function injectCustomThemeStyle(css: string): void {
  removeCustomThemeStyle();
  const style = document.createElement('style');
  style.id = CUSTOM_STYLE_ID;
  style.textContent = css;
  document.head.appendChild(style);
}

export function applyTheme(themeId: string, isCustom = false): void {
  removeCustomThemeStyle();
  document.querySelectorAll('link[data-theme]').forEach((el) => el.remove());
  if (isCustom) {
    const theme = getCustomThemes().find((t) => t.id === themeId);
    if (theme) injectCustomThemeStyle(theme.css);
  } else {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = `themes/${encodeURIComponent(themeId)}.css`;
    link.setAttribute('data-theme', themeId);
    document.head.appendChild(link);
  }
  localStorage.setItem(THEME_KEY, themeId);
  localStorage.setItem(THEME_CUSTOM_KEY, isCustom ? 'true' : 'false');
  document.body.setAttribute('data-theme', themeId);
}
