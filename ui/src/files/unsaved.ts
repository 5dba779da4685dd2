// Work that would be lost: the question the program asks before closing the window or replacing
// the document with another one while the text holds changes that are not saved.
import { isDocumentModified, type AppStore } from '../app';
import { lastSegment } from '../document';
import { fs, isDesktopApp } from '../platform';
import { askAndSettle } from './diskStamp';

type Store = Pick<AppStore, 'getState' | 'actions'>;

/**
 * Whether the text would be lost. It differs from what was last read or written; a file saved
 * another way (staged through git, say) may still hold exactly that text.
 */
export async function hasUnsavedWork(store: Store): Promise<boolean> {
  const s = store.getState();
  if (!isDocumentModified(s)) return false;
  const { file } = s;
  if (file.cloudNote) return file.cloudNote.hasUnsavedChanges;
  try {
    if (isDesktopApp() && file.path) return (await fs.readTextFile(file.path)) !== s.text;
    if (!isDesktopApp() && file.fileHandle) return (await (await file.fileHandle.getFile()).text()) !== s.text;
  } catch {
    // Unreadable or gone: the text is only here.
  }
  return true;
}

/** What the question's Save runs: Save where the record says, else Save As into a local file. */
export interface SaveCommands {
  saveDocument(): Promise<void>;
  handleSaveAsLocal(): Promise<void>;
}

const MESSAGES = {
  close: { named: 'safeguards.unsaved_close_named', unnamed: 'safeguards.unsaved_close_unnamed' },
  open: { named: 'safeguards.unsaved_open_named', unnamed: 'safeguards.unsaved_open_unnamed' },
};

/**
 * Before the document goes (the window closes, another document replaces it): true at once when
 * nothing would be lost; otherwise asks Save, Discard or Cancel and answers true after Discard
 * and after a Save that left nothing unsaved, false after Cancel or a failed or cancelled save.
 */
export async function askToSaveFirst(store: Store, save: SaveCommands, leaving: 'close' | 'open'): Promise<boolean> {
  if (!(await hasUnsavedWork(store))) {
    store.actions.markSaved();
    return true;
  }
  const { actions } = store;
  const { path, cloudNote } = store.getState().file;
  const name = cloudNote?.title ?? (path ? lastSegment(path) : null);
  let goOn = false;
  await askAndSettle(store, {
    title: actions.text('safeguards.unsaved_title'),
    message: name ? actions.text(MESSAGES[leaving].named, { name }) : actions.text(MESSAGES[leaving].unnamed),
    confirmLabel: actions.text('actions.save'),
    cancelLabel: actions.text('actions.cancel'),
    alternative: {
      label: actions.text('safeguards.discard'),
      onSelect: () => {
        goOn = true;
      },
    },
    onConfirm: async () => {
      const file = store.getState().file;
      if (file.path || file.cloudNote) await save.saveDocument();
      else await save.handleSaveAsLocal();
      // A failed or cancelled save keeps the document; its own notice says why.
      goOn = !(await hasUnsavedWork(store));
    },
  });
  return goOn;
}
