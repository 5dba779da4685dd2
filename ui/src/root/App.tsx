import { useEffect, useLayoutEffect, useState } from 'react';
import {
  AppStateProvider,
  DialogHost,
  MountHost,
  PanelHost,
  createAppStore,
  registerMounts,
  useAppActions,
  useAppState,
  type AppStore,
} from '../app';
import { computeWindowTitle } from '../document';
import { useFileFlows } from '../files';
import { useLanguage } from '../i18n';
import { createLogger, isDesktopApp, listen } from '../platform';
import { setTitle as setNativeTitle } from '../platform/window';
import { startupFilePath, startupRefusalText, takeStartupRead } from '../preview';
import { DialogFocusReturn, dialogIsOpen, useDialogIsOpen } from '../ui-kit';
import { ToastContainer } from '../ui-kit/toast';
import { BottomToolbar } from './BottomToolbar';
import { registerFeatures } from './features';
import { Menubar } from './Menubar';
import { clearAllTimers } from './timers';
import { Workspace } from './Workspace';

const log = createLogger('', { always: true });
const appLog = createLogger('App', { always: true });

// Latest opener: long-lived listeners (the desktop "open-file" event, the start-up command)
// always reach the newest handler. One subscription for the life of the page.
const latestOpener: { current: (path: string) => void } = { current: () => {} };
let desktopStartupDone = false;

registerFeatures();
// The confirmation question is drawn over any dialog: mounted after the dialog host.
registerMounts({ confirmation: () => import('./Confirmation') });

/** The root: owns the application state (a test may hand in its own) and draws the window. */
export function App({ store: given }: { store?: AppStore } = {}) {
  const [store] = useState(() => given ?? createAppStore());
  // Escape closes a dialog and the editor takes the keyboard back.
  const [focusEditor] = useState(() => () => store.editor()?.focus?.());
  return (
    <AppStateProvider store={store}>
      <DialogFocusReturn.Provider value={focusEditor}>
        <Root />
      </DialogFocusReturn.Provider>
    </AppStateProvider>
  );
}

function Root() {
  const { t, language, isLoading } = useLanguage();
  const app = useAppActions();
  const flows = useFileFlows();
  const [pendingFilePath, setPendingFilePath] = useState<string | null>(null);

  useEffect(() => app.setTranslator(t, language), [app, t, language]);

  const openFileFromPath = (path: string) => {
    if (isLoading) {
      log.log('Translations loading, queueing file open:', path);
      setPendingFilePath(path);
      return;
    }
    void flows.openFileFromPath(path, takeStartupRead(path));
  };

  // Keyboard save; while a dialog is up the keys are its own.
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key === 's') {
        e.preventDefault();
        if (!dialogIsOpen()) void flows.saveDocument();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [flows]);

  // Latest opener
  useEffect(() => {
    latestOpener.current = openFileFromPath;
  });

  // Desktop events: subscribe first, then ask once for the command-line document
  useEffect(() => {
    if (!isDesktopApp()) {
      log.log('Running in web mode');
      return;
    }
    if (desktopStartupDone) return;
    desktopStartupDone = true;
    log.log('Setting up Desktop event listeners...');
    void (async () => {
      try {
        await listen<string>('open-file', (event) => {
          log.log('Received open-file event:', event.payload);
          latestOpener.current(event.payload);
        });
      } catch (error) {
        appLog.error('Failed to subscribe to open-file:', error);
      }
      try {
        const path = await startupFilePath();
        if (path) {
          log.log('Opening file from command line args:', path);
          latestOpener.current(path);
        }
      } catch (error) {
        // The shell refuses a document it cannot name to the page (a name that is not UTF-8, a
        // name given from a folder that no longer exists).
        const reason = startupRefusalText(app.text, error);
        log.log('The command-line document was not opened:', reason);
        if (reason) app.showToast(reason, 'error');
      }
    })();
  }, []);

  // Shut-down: clear every timer on "app-cleanup" and on unload
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let dropped = false;
    // pagehide, not beforeunload: a user who stays after the unsaved-changes warning keeps the timers.
    window.addEventListener('pagehide', clearAllTimers);
    if (isDesktopApp()) {
      listen('app-cleanup', () => clearAllTimers())
        .then((fn) => {
          if (dropped) fn();
          else unlisten = fn;
        })
        .catch((error) => appLog.error('Failed to subscribe to app-cleanup:', error));
    }
    return () => {
      dropped = true;
      window.removeEventListener('pagehide', clearAllTimers);
      unlisten?.();
    };
  }, []);

  // Open a path held back while translations loaded
  useEffect(() => {
    if (!isLoading && pendingFilePath) {
      log.log('Processing queued file:', pendingFilePath);
      const path = pendingFilePath;
      setPendingFilePath(null);
      openFileFromPath(path);
    }
  });

  return (
    <div className="container">
      <div className="menubar">
        <WindowTitle />
        <Menubar />
        <DialogHost />
        <Notices />
        <MountHost />
        <BottomToolbar />
        <PanelHost name="notes" />
        <PanelHost name="ai" />
        <PanelHost name="team" />
        <Workspace />
      </div>
    </div>
  );
}

// The window title follows the current file and note.
function WindowTitle() {
  const { path, note } = useAppState((s) => ({ path: s.file.path, note: s.file.cloudNote }));
  useEffect(() => {
    const title = computeWindowTitle(path, note);
    document.title = title;
    if (isDesktopApp()) {
      setNativeTitle(title).catch((error) => appLog.error('Failed to set window title:', error));
    }
  }, [path, note]);
  return null;
}

// The notices stand just below the two bars, over the edge of the document, so that none covers
// a button of the bars however the rows wrap: measured as they are shown, and again when the window
// or anything of the bars changes size (the lower bar moves only then).
// While a dialog is up the bars are out of use under its overlay, and the notices stand higher,
// over them and clear of the dialog's own controls.
const NOTICE_GAP = 10;

function Notices() {
  const toasts = useAppState((s) => s.toasts);
  const [top, setTop] = useState<number | undefined>(undefined);
  const overDialog = useDialogIsOpen();
  const shown = toasts.length > 0;
  useLayoutEffect(() => {
    if (!shown) return undefined;
    const bars = document.querySelector('.menubar-bottom');
    if (!bars) return undefined;
    const measure = () => setTop(Math.ceil(bars.getBoundingClientRect().bottom) + NOTICE_GAP);
    measure();
    const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    for (let el: Element | null = bars; el && sizes; el = el.previousElementSibling) sizes.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      sizes?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [shown, toasts]);
  return <ToastContainer toasts={toasts} onRemove={useAppActions().removeToast} top={overDialog ? undefined : top} />;
}
