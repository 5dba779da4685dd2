// Registers this feature's dialogs and its start-up check with the root; the root calls it once.
import { registerDialogs, registerMounts } from '../app';
import './dialogs';

export function register(): void {
  registerDialogs({
    theme: () => import('./ThemeModal'),
    importTheme: () => import('./ImportThemeModal'),
    about: () => import('./AboutModal'),
    features: () => import('./FeaturesModal'),
  });
  registerMounts({ updateCheck: () => import('./UpdateCheck'), themeStartNotice: () => import('./ThemeStartNotice') });
}
