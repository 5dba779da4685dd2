// Public surface of the themes feature: the stored colour theme, applied before the first paint,
// and the theme's picture for dialog headers. Its dialogs are registered in ./register.ts.
export { applyStoredTheme } from './themes';
export { ThemeHero } from './ThemeHero';
