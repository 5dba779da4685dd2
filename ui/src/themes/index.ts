// Public surface of the themes feature: applying and storing the colour theme. Its dialogs are
// registered in ./register.ts.
export {
  CUSTOM_THEMES_KEY,
  THEME_CUSTOM_KEY,
  THEME_KEY,
  applyTheme,
  getCustomThemes,
  getStoredTheme,
  injectCustomThemeStyle,
  isStoredThemeCustom,
  removeCustomThemeStyle,
  type CustomTheme,
} from './themes';
export { register } from './register';
