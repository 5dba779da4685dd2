import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type MouseEvent } from 'react';
import { AnalyticsConsentBanner, initAnalytics, trackFeature } from '../analytics';
import {
  EditorContextMenu,
  EditorTextarea,
  HIDDEN_CONTEXT_MENU,
  handleClear,
  openEditorContextMenu,
  useCaretRestore,
  useEditHistory,
  type CachedSelection,
  type ContextMenuState,
} from '../editor';
import { useLanguage } from '../i18n';
import { MarkdownPreview, createDiagramRenderer } from '../preview';
import { invoke, isDesktopApp, listen } from '../platform';
import { setTitle as setNativeTitle } from '../platform/window';
import { CLEAN_GIT_STATUS, PasswordModal, useFileFlows, type GitStatusLike } from '../files';
import { BottomToolbar, type ToolbarDialog } from './BottomToolbar';
import { FileModal } from './FileModal';
import { CLOSED_CONFIRM, InlineConfirm, ToastContainer, useToasts, type ConfirmRequest } from '../ui-kit';
import { Menubar, type TrackFn } from './Menubar';
import { openExternalLink as openLink } from './openExternalLink';
import { clearAllTimers } from './timers';
import {
  containerClass,
  editorPaneClass,
  nextViewFlags,
  previewPaneClass,
  viewModeOf,
  type ViewFlags,
} from './viewMode';
import { computeWindowTitle } from '../document';

const SUPPORT_FORUM_URL = 'https://rizurazede.example/community';
const WEBSITE_URL = 'https://rizurazede.example/';

export interface CloudNoteRef {
  noteId: string;
  title: string;
  provider: string;
  providerDisplayName: string;
  providerIcon: string;
  lastSaved: Date;
  hasUnsavedChanges: boolean;
}

interface PasswordPrompt {
  open: boolean;
  title: string;
  promptText: string;
  onSubmit: (password: string) => void;
}

type DialogName = ToolbarDialog | 'file' | 'git' | 'export' | 'theme' | 'language' | 'aiConfig' | 'about';

// Latest opener: long-lived listeners (the desktop "open-file" event, the start-up command)
// always reach the newest handler. One subscription for the life of the page.
const latestOpener: { current: (path: string) => void } = { current: () => {} };
let desktopStartupDone = false;

const track: TrackFn = trackFeature;

export function App() {
  const { t, isLoading } = useLanguage();
  const { toasts, showToast, removeToast } = useToasts();

  // Document and editor
  const [editorContent, setEditorContent] = useState('');
  const cursorPositionRef = useRef(0);
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const previewRef = useRef<HTMLDivElement | null>(null);
  const cachedSelection = useRef<{ start: number; end: number } | null>(null);
  const [plainTextPreview] = useState(false);
  const [contextMenu, setContextMenu] = useState<ContextMenuState>(HIDDEN_CONTEXT_MENU);
  const [menuSelection, setMenuSelection] = useState<CachedSelection | null>(null);
  const [, setSelectionStart] = useState<number | null>(null);
  const [, setSelectionEnd] = useState<number | null>(null);
  const history = useEditHistory(editorContent, setEditorContent, cursorPositionRef);
  const initializeMermaid = useMemo(() => createDiagramRenderer(() => previewRef.current), []);

  // View
  const [view, setView] = useState<ViewFlags>({ isEditFull: false, isPreviewFull: false });

  // Current file
  const [currentFilePath, setCurrentFilePath] = useState<string | null>(null);
  const [currentDirHandle, setCurrentDirHandle] = useState<FileSystemDirectoryHandle | FileSystemFileHandle | null>(null);
  const [currentRepoPath, setCurrentRepoPath] = useState<string | null>(null);
  const [isGitRepo, setIsGitRepo] = useState(false);
  const [currentCloudNote, setCurrentCloudNote] = useState<CloudNoteRef | null>(null);
  const [, setGitStatus] = useState<GitStatusLike>(CLEAN_GIT_STATUS);

  // Dialogs and panels
  const [openDialog, setOpenDialog] = useState<DialogName | null>(null);
  const [showNotes, setShowNotes] = useState(false);
  const [showAI, setShowAI] = useState(false);
  const [showTeam, setShowTeam] = useState(false);
  const [confirm, setConfirm] = useState<ConfirmRequest>(CLOSED_CONFIRM);
  const [password, setPassword] = useState<PasswordPrompt>({
    open: false,
    title: '',
    promptText: '',
    onSubmit: () => {},
  });
  const [pendingFilePath, setPendingFilePath] = useState<string | null>(null);

  const openConfirm = useCallback((request: Omit<ConfirmRequest, 'open'>) => {
    setConfirm({ ...request, open: true });
  }, []);
  const closePassword = useCallback(() => setPassword((p) => ({ ...p, open: false })), []);
  const askPassword = useCallback(
    (title: string, promptText: string, onSubmit: (pw: string) => void) => {
      setPassword({
        open: true,
        title,
        promptText,
        onSubmit: (value) => {
          onSubmit(value);
          closePassword();
        },
      });
    },
    [closePassword],
  );
  const openExternalLink = useCallback((url: string) => void openLink(url, showToast), [showToast]);

  const toggleViewMode = useCallback(() => setView(nextViewFlags), []);
  const cacheEditorSelection = useCallback(() => {
    const ta = textareaRef.current;
    if (ta) cachedSelection.current = { start: ta.selectionStart, end: ta.selectionEnd };
  }, []);
  const openToolbarDialog = useCallback((dialog: ToolbarDialog) => {
    if (dialog === 'tasks') setShowNotes(false);
    setOpenDialog(dialog);
  }, []);

  // Open and save
  const flows = useFileFlows({
    state: { editorContent, currentFilePath, currentCloudNote, currentDirHandle, currentRepoPath, isGitRepo },
    setEditorContent,
    handleClear: () => handleClear(setEditorContent),
    setCurrentFilePath,
    setCurrentCloudNote,
    setCurrentDirHandle,
    setCurrentRepoPath,
    setIsGitRepo,
    setGitStatus,
    gitManager: null,
    refreshGitStatus: () => {},
    showToast,
    openConfirm,
    askDecryptPassword: (cb) => askPassword(t('menu.decrypt_file_title'), t('menu.decrypt_file_prompt'), cb),
  });

  const openFileFromPath = useCallback(
    (path: string) => {
      if (isLoading) {
        console.log('Translations loading, queueing file open:', path);
        setPendingFilePath(path);
        return;
      }
      void flows.openFileFromPath(path);
    },
    [isLoading, flows],
  );

  const saveDocument = flows.saveDocument;

  // 1. analytics session, only with the user's consent
  useEffect(() => {
    void initAnalytics();
  }, []);

  // 7. keyboard save
  const saveRef = useRef(saveDocument);
  saveRef.current = saveDocument;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key === 's') {
        e.preventDefault();
        void saveRef.current();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  // 5. a click outside the editor's text area hides the context menu
  useEffect(() => {
    const onClick = (e: globalThis.MouseEvent) => {
      if (e.target !== textareaRef.current) setContextMenu((m) => (m.visible ? HIDDEN_CONTEXT_MENU : m));
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);

  // 6. diagrams are drawn shortly after every change of the text: the preview calls the
  // renderer after each change and each rendered result; the root only cancels it at the end.
  useEffect(() => () => initializeMermaid.cancel(), [initializeMermaid]);

  // 11, 16. the caret goes back to its offset and the editor keeps the focus
  useCaretRestore(textareaRef, cursorPositionRef, editorContent, history.historyIndex);

  // 8. window title
  useEffect(() => {
    const title = computeWindowTitle(currentFilePath, currentCloudNote);
    document.title = title;
    if (isDesktopApp()) {
      setNativeTitle(title).catch((error) => console.error('[App] Failed to set window title:', error));
    }
  }, [currentFilePath, currentCloudNote]);

  // 12. latest opener
  useEffect(() => {
    latestOpener.current = openFileFromPath;
  });

  // 9. desktop events: subscribe first, then ask once for the command-line document
  useEffect(() => {
    if (!isDesktopApp()) {
      console.log('Running in web mode');
      return;
    }
    if (desktopStartupDone) return;
    desktopStartupDone = true;
    console.log('Setting up Desktop event listeners...');
    void (async () => {
      try {
        await listen<string>('open-file', (event) => {
          console.log('Received open-file event:', event.payload);
          latestOpener.current(event.payload);
        });
      } catch (error) {
        console.error('[App] Failed to subscribe to open-file:', error);
      }
      try {
        const path = await invoke<string | null>('open_file_from_args');
        if (path) {
          console.log('Opening file from command line args:', path);
          latestOpener.current(path);
        }
      } catch {
        console.log('No file specified in command line args');
      }
    })();
  }, []);

  // 10. shut-down: clear every timer on "app-cleanup" and on unload
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let dropped = false;
    window.addEventListener('beforeunload', clearAllTimers);
    if (isDesktopApp()) {
      listen('app-cleanup', () => clearAllTimers())
        .then((fn) => {
          if (dropped) fn();
          else unlisten = fn;
        })
        .catch((error) => console.error('[App] Failed to subscribe to app-cleanup:', error));
    }
    return () => {
      dropped = true;
      window.removeEventListener('beforeunload', clearAllTimers);
      unlisten?.();
    };
  }, []);

  // 13. open a path held back while translations loaded
  useEffect(() => {
    if (!isLoading && pendingFilePath) {
      console.log('Processing queued file:', pendingFilePath);
      const path = pendingFilePath;
      setPendingFilePath(null);
      openFileFromPath(path);
    }
  }, [isLoading, pendingFilePath, openFileFromPath]);

  const handleChange = useCallback(
    (e: ChangeEvent<HTMLTextAreaElement>) => {
      cursorPositionRef.current = e.target.selectionStart;
      setEditorContent(e.target.value);
      setCurrentCloudNote((note) => (note && !note.hasUnsavedChanges ? { ...note, hasUnsavedChanges: true } : note));
    },
    [],
  );
  const handleContextMenu = useCallback(
    (e: MouseEvent<HTMLTextAreaElement>) => openEditorContextMenu(e, textareaRef, setMenuSelection, setContextMenu),
    [],
  );

  const mode = viewModeOf(view);
  const editorClass = editorPaneClass(view);
  const previewClass = previewPaneClass(view);

  return (
    <div className="container">
      <div className="menubar">
        <Menubar
          t={t}
          track={track}
          viewMode={mode}
          canUndo={history.canUndo}
          canRedo={history.canRedo}
          showNotes={showNotes}
          showAI={showAI}
          showTeam={showTeam}
          onFile={() => {
            setShowNotes(false);
            track('file', 'open');
            setOpenDialog('file');
          }}
          onToggleNotes={() => setShowNotes((v) => !v)}
          onToggleAI={() => setShowAI((v) => !v)}
          onToggleTeam={() => setShowTeam((v) => !v)}
          onGit={() => {
            setShowNotes(false);
            track('git', 'open');
            setOpenDialog('git');
          }}
          onToggleViewMode={toggleViewMode}
          onUndo={history.undo}
          onRedo={history.redo}
          onExports={() => {
            cacheEditorSelection();
            setShowNotes(false);
            track('export', 'open');
            setOpenDialog('export');
          }}
        />

        {openDialog === 'file' && (
          <FileModal
            t={t}
            onNewFile={() => void flows.handleNewFile()}
            onOpenMarkdown={() => void flows.handleOpenMarkdown()}
            onOpenTxt={flows.handleOpenTxt}
            onOpenEncrypted={flows.handleOpenEncrypted}
            onSelectTheme={() => setOpenDialog('theme')}
            onSelectLanguage={() => setOpenDialog('language')}
            onAPI={() => setOpenDialog('aiConfig')}
            onAbout={() => setOpenDialog('about')}
            onSupport={() => openExternalLink(SUPPORT_FORUM_URL)}
            onWebsite={() => openExternalLink(WEBSITE_URL)}
            onClose={() => setOpenDialog((d) => (d === 'file' ? null : d))}
          />
        )}
        <ToastContainer toasts={toasts} onRemove={removeToast} />
        <AnalyticsConsentBanner />
        <PasswordModal
          open={password.open}
          title={password.title}
          promptText={password.promptText}
          onClose={closePassword}
          onSubmit={password.onSubmit}
        />

        <BottomToolbar
          t={t}
          track={track}
          cacheEditorSelection={cacheEditorSelection}
          onOpen={openToolbarDialog}
        />

        <div className={containerClass(view)}>
          {editorClass && (
            <EditorTextarea
              textareaRef={textareaRef}
              editorContent={editorContent}
              handleChange={handleChange}
              handleContextMenu={handleContextMenu}
              isEditFull={view.isEditFull}
              setEditorContent={setEditorContent}
              cursorPositionRef={cursorPositionRef}
            />
          )}
          {previewClass && (
            <MarkdownPreview
              previewRef={previewRef}
              editorContent={editorContent}
              isPreviewFull={view.isPreviewFull}
              initializeMermaid={initializeMermaid}
              plainTextPreview={plainTextPreview}
              currentFilePath={currentFilePath}
              currentDirHandle={currentDirHandle?.kind === 'directory' ? currentDirHandle : null}
              openExternalLink={openExternalLink}
            />
          )}
        </div>
        {contextMenu.visible && (
          <EditorContextMenu
            contextMenu={contextMenu}
            textareaRef={textareaRef}
            editorContent={editorContent}
            setEditorContent={setEditorContent}
            cursorPositionRef={cursorPositionRef}
            setContextMenu={setContextMenu}
            setCachedSelection={setMenuSelection}
            setSelectionStart={setSelectionStart}
            setSelectionEnd={setSelectionEnd}
            cachedSelection={menuSelection}
          />
        )}
        <InlineConfirm request={confirm} onClose={() => setConfirm((c) => ({ ...c, open: false }))} />
      </div>
    </div>
  );
}
