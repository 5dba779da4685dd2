// Public surface of the themes feature: applying and storing the colour theme, the version and
// the update check. Its dialogs are registered in ./register.ts.
export {
  BUILT_IN_THEMES,
  CUSTOM_THEMES_KEY,
  THEME_CUSTOM_KEY,
  THEME_KEY,
  applyStoredTheme,
  applyTheme,
  deleteCustomTheme,
  getCustomThemes,
  getStoredTheme,
  handleThemeImport,
  injectCustomThemeStyle,
  isStoredThemeCustom,
  removeCustomThemeStyle,
  saveCustomTheme,
  themeIdFromName,
  type CustomTheme,
  type ThemeInfo,
} from './themes';
export { unsafeThemeCss } from './themeCss';
export { APP_VERSION, compareVersions, fetchLatestRelease, getCurrentVersion } from './updates';
export { register } from './register';
export { ThemeHero } from './ThemeHero';
