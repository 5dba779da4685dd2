// The application state: one typed value with its actions, in a small external store owned by
// the root. Components read slices through `useAppState(selector)` and only re-render when their
// slice changes; the actions object is stable for the life of the store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { NO_FILE, type CurrentFile } from '../document';
import { DEFAULT_LANGUAGE } from '../i18n/languages';
import { fillParams } from '../i18n/translate';
import { CLOSED_CONFIRM, type ConfirmRequest } from '../ui-kit/confirmRequest';
import type { ToastEntry, ToastType } from '../ui-kit/toast/types';
import type { DialogKind, DialogPayloads, OpenDialog } from './dialogs';
import { openExternalLink as openLink } from './openExternalLink';
import { nextViewFlags, viewModeOf, type ViewFlags, type ViewMode } from './viewMode';

export type PanelName = 'notes' | 'ai' | 'team';

export interface Selection {
  start: number;
  end: number;
}

/** The password question (`askPassword`). Closing keeps the last title and prompt. */
export interface PasswordPrompt {
  open: boolean;
  title: string;
  promptText: string;
  onSubmit: (password: string) => void;
}

/** A confirmation request as `openConfirm` takes it. */
export type ConfirmOptions = Omit<ConfirmRequest, 'open'>;

/** Values a notice's text may refer to as {{name}}. */
export type NoticeParams = Record<string, string | number>;

export interface AppState {
  /** The document text shown in the editor and rendered by the preview. */
  text: string;
  /**
   * The text as it was last read from or written to its file or note ('' at start): the
   * document has unsaved changes while `text` differs from it (`isDocumentModified`).
   */
  savedText: string;
  view: ViewFlags;
  /** The preview shows the raw text instead of rendered Markdown (the Formatting dialog's switch). */
  plainTextPreview: boolean;
  /** The current-file record (see ../document). */
  file: CurrentFile;
  /**
   * Counts the texts that became the document as a whole (`loadText`): the editor starts both
   * undo histories afresh whenever it moves.
   */
  documentLoads: number;
  panels: Record<PanelName, boolean>;
  /** The one dialog open at a time, with what it was opened with; null when none is. */
  openDialog: OpenDialog | null;
  /** The inline confirmation; shown over any dialog. */
  confirm: ConfirmRequest;
  password: PasswordPrompt;
  toasts: ToastEntry[];
  /** Undo and redo availability, published by the editor. */
  canUndo: boolean;
  canRedo: boolean;
  /** The editor's selection as it was when a toolbar button or menu took the focus. */
  cachedSelection: Selection | null;
}

/**
 * What the mounted editor offers the rest of the interface. The editor registers one with
 * `setEditorPort`; without one the actions edit the text directly.
 */
export interface EditorPort {
  /** The live selection in the editor, or null when it has none (not mounted). */
  getSelection(): Selection | null;
  /** Replaces [from, to) with `insert`, leaves the caret at `caret` and gives the editor the focus. */
  replace(from: number, to: number, insert: string, caret: number): void;
  undo(): void;
  redo(): void;
  /** Gives the editor the keyboard focus. */
  focus?(): void;
}

export type Translate = (key: string, fallback?: string) => string;

export interface AppActions {
  /**
   * A text becomes the document (a file or note opened, New File, a decryption, a reload from
   * disk, an import over it): not an edit but where the undo history starts, so undo never goes
   * back past it. Also when the text is the same as before.
   */
  loadText(text: string): void;
  /** Changes the whole text as an edit of the document (it can be undone). */
  setText(text: string): void;
  /** Typed input: the text changed in the editor; an open cloud note gets its unsaved mark. */
  textEdited(text: string): void;
  /** The text (by default the current one) now matches its file or note: nothing is unsaved. */
  markSaved(text?: string): void;
  toggleViewMode(): void;
  togglePlainTextPreview(): void;

  /** Changes fields of the current-file record. */
  updateFile(patch: Partial<CurrentFile>): void;
  /** Forgets the current file (path, handles, note, repository, decryption marker). */
  resetFile(): void;

  setPanel(name: PanelName, open: boolean): void;
  togglePanel(name: PanelName): void;

  /** Opens a dialog; a dialog without a payload is opened with just its kind. */
  openDialog<K extends DialogKind>(
    kind: K,
    ...payload: undefined extends DialogPayloads[K] ? [payload?: DialogPayloads[K]] : [payload: DialogPayloads[K]]
  ): void;
  /** Closes the open dialog; with a kind, only when that dialog is the open one. */
  closeDialog(kind?: DialogKind): void;

  openConfirm(request: ConfirmOptions): void;
  closeConfirm(): void;
  askPassword(title: string, promptText: string, onSubmit: (password: string) => void): void;
  closePassword(): void;

  /**
   * The one way to tell the user something in passing: a toast whose text is looked up by key in
   * the translation tables ({{name}} filled from params). A text that has no key yet is passed as
   * the key itself and shown as written. A notice of an `operation` replaces that operation's
   * notice still shown (a success the failure before it).
   */
  notify(key: string, params?: NoticeParams, type?: ToastType, operation?: string): void;
  /** A front of `notify` for a text that is already final (translated, or a service's own words). */
  showToast(message: string, type?: ToastType, operation?: string): void;
  removeToast(id: number): void;
  /** The text of a key in the language in use, with {{name}} filled from params. */
  text(key: string, params?: NoticeParams): string;
  /**
   * Opens an address outside the interface (system browser or a new tab); when that fails the
   * address is copied to the clipboard and the user is told. Never throws.
   */
  openExternalLink(url: string): Promise<void>;

  /** Remembers the editor's selection before a dialog takes the focus (`cacheEditorSelection`). */
  cacheSelection(): void;
  /**
   * Inserts text at the cached selection (else the live one, else the end of the document),
   * replacing what was selected, and leaves the caret after it.
   */
  insertAtCursor(text: string): void;
  undo(): void;
  redo(): void;

  /** For the editor: publishes the undo and redo availability. */
  setHistoryFlags(canUndo: boolean, canRedo: boolean): void;
  /** For the editor: registers (or with null, removes) the mounted editor. */
  setEditorPort(port: EditorPort | null): void;
  /** The code of the interface language in use. */
  language(): string;
  /** For the root: the translation function in use, and the code of its language. */
  setTranslator(t: Translate, language?: string): void;
}

export interface AppStore extends StoreApi<AppState> {
  actions: AppActions;
  /** The mounted editor, if any. */
  editor(): EditorPort | null;
}

export const CLOSED_PASSWORD: PasswordPrompt = { open: false, title: '', promptText: '', onSubmit: () => {} };

export function initialAppState(): AppState {
  return {
    text: '',
    savedText: '',
    view: { isEditFull: false, isPreviewFull: false },
    plainTextPreview: false,
    file: NO_FILE,
    documentLoads: 0,
    panels: { notes: false, ai: false, team: false },
    openDialog: null,
    confirm: CLOSED_CONFIRM,
    password: CLOSED_PASSWORD,
    toasts: [],
    canUndo: false,
    canRedo: false,
    cachedSelection: null,
  };
}

/** Whether the document holds changes not yet saved to its file or note. */
export const isDocumentModified = (s: Pick<AppState, 'text' | 'savedText'>): boolean => s.text !== s.savedText;

export { fillParams };

export function createAppStore(initial: Partial<AppState> = {}): AppStore {
  const store = createStore<AppState>()(() => ({ ...initialAppState(), ...initial }));
  const { getState: get, setState: set } = store;
  let port: EditorPort | null = null;
  let translate: Translate = (key, fallback) => fallback || key;
  let languageCode = DEFAULT_LANGUAGE;
  let toastCounter = 0;

  const setText = (text: string) => {
    if (get().text !== text) set({ text });
  };
  const toast = (message: string, type: ToastType = 'info', operation?: string) => {
    toastCounter += 1;
    const entry: ToastEntry = operation ? { id: toastCounter, message, type, operation } : { id: toastCounter, message, type };
    // A notice of an operation still shown (its "...ing" notice, or its failure) is replaced where it stands.
    const at = operation ? get().toasts.findIndex((t) => t.operation === operation) : -1;
    if (at >= 0) set((s) => ({ toasts: s.toasts.map((t, i) => (i === at ? entry : t)) }));
    else set((s) => ({ toasts: [...s.toasts, entry] }));
  };

  const actions: AppActions = {
    loadText: (text) => set((s) => ({ text, documentLoads: s.documentLoads + 1 })),
    setText,
    textEdited(text) {
      const note = get().file.cloudNote;
      if (note && !note.hasUnsavedChanges) {
        set((s) => ({ text, file: { ...s.file, cloudNote: { ...note, hasUnsavedChanges: true } } }));
      } else setText(text);
    },
    markSaved: (text) => set({ savedText: text ?? get().text }),
    toggleViewMode: () => set((s) => ({ view: nextViewFlags(s.view) })),
    togglePlainTextPreview: () => set((s) => ({ plainTextPreview: !s.plainTextPreview })),

    updateFile: (patch) => set((s) => ({ file: { ...s.file, ...patch } })),
    resetFile: () => set({ file: NO_FILE }),

    setPanel(name, open) {
      if (get().panels[name] !== open) set((s) => ({ panels: { ...s.panels, [name]: open } }));
    },
    togglePanel: (name) => set((s) => ({ panels: { ...s.panels, [name]: !s.panels[name] } })),

    openDialog(kind, ...payload) {
      set({ openDialog: { kind, payload: payload[0] } as OpenDialog });
    },
    closeDialog(kind) {
      const open = get().openDialog;
      if (open && (kind === undefined || open.kind === kind)) set({ openDialog: null });
    },

    openConfirm: (request) => set({ confirm: { ...request, open: true } }),
    closeConfirm: () => set((s) => ({ confirm: { ...s.confirm, open: false } })),
    askPassword(title, promptText, onSubmit) {
      set({
        password: {
          open: true,
          title,
          promptText,
          onSubmit: (value) => {
            onSubmit(value);
            actions.closePassword();
          },
        },
      });
    },
    closePassword: () => set((s) => ({ password: { ...s.password, open: false } })),

    notify: (key, params, type, operation) => toast(actions.text(key, params), type, operation),
    showToast: (message, type, operation) => toast(message, type, operation),
    removeToast(id) {
      if (get().toasts.some((t) => t.id === id)) set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
    },
    text: (key, params) => fillParams(translate(key), params),
    openExternalLink: (url) => openLink(url, actions.showToast),

    cacheSelection() {
      const selection = port?.getSelection();
      if (selection) set({ cachedSelection: selection });
    },
    insertAtCursor(insert) {
      const { text, cachedSelection } = get();
      const selection = cachedSelection ?? port?.getSelection() ?? { start: text.length, end: text.length };
      const from = Math.max(0, Math.min(selection.start, text.length));
      const to = Math.max(from, Math.min(selection.end, text.length));
      const caret = from + insert.length;
      set({ cachedSelection: null });
      if (port) port.replace(from, to, insert, caret);
      else setText(text.slice(0, from) + insert + text.slice(to));
    },
    undo: () => port?.undo(),
    redo: () => port?.redo(),

    setHistoryFlags(canUndo, canRedo) {
      const s = get();
      if (s.canUndo !== canUndo || s.canRedo !== canRedo) set({ canUndo, canRedo });
    },
    setEditorPort(next) {
      port = next;
    },
    language: () => languageCode,
    setTranslator(t, language = DEFAULT_LANGUAGE) {
      translate = t;
      languageCode = language;
    },
  };

  return Object.assign(store, { actions, editor: () => port });
}

export { viewModeOf, type ViewFlags, type ViewMode };
