import { useEffect, useRef } from 'react';
import { fillParams, useAppActions } from '../app';
import { useLanguage } from '../i18n';
import { refusedThemeNotice, themeRefusedAtStart } from './themes';

// Kept mounted by the root: tells once, in the language in use, that the stored theme was not applied.
export default function ThemeStartNotice() {
  const { t, isLoading } = useLanguage();
  const app = useAppActions();
  const told = useRef(false);
  useEffect(() => {
    const refused = themeRefusedAtStart();
    if (isLoading || told.current || !refused) return;
    told.current = true;
    const { key, params } = refusedThemeNotice(refused);
    app.showToast(fillParams(t(key), params), 'warning');
  }, [isLoading, t, app]);
  return null;
}
