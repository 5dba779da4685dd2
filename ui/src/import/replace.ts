// Puts an imported text into the editor. Text that is not saved is never replaced without asking;
// declining leaves the document as it was.
import { isDocumentModified, type AppStore } from '../app';
import { otherTextOver } from '../document';
import { shownText } from '../i18n/textError';

export type ReplaceOptions = {
  /** Runs once the text is in the editor. */
  onReplaced: () => void;
} & (
  | {
      /** File imports: the text no longer belongs to the current file or note. */
      detach: true;
    }
  | {
      detach: false;
      /** Where the text came from (an address): the current file or note stays, and asks before its first Save. */
      source: string;
    }
);

/** Resolves true once the text is in the editor, false when the user kept the document. */
export function replaceDocument(store: Pick<AppStore, 'getState' | 'actions'>, text: string, options: ReplaceOptions): Promise<boolean> {
  return new Promise((resolve) => replaceOrAsk(store, text, options, resolve));
}

function replaceOrAsk(store: Pick<AppStore, 'getState' | 'actions'>, text: string, options: ReplaceOptions, done: (replaced: boolean) => void): void {
  const app = store.actions;
  const apply = () => {
    // The imported text is where the undo history starts.
    app.loadText(text);
    if (options.detach) {
      app.updateFile({ path: null, cloudNote: null, textFrom: null });
    } else {
      // The open file or note stays the current document: the new text is an unsaved change to it,
      // which its first Save asks about.
      app.textEdited(text);
      app.updateFile({ textFrom: otherTextOver(store.getState().file, options.source) });
    }
    options.onReplaced();
    done(true);
  };
  const state = store.getState();
  if (!isDocumentModified(state) || state.text.trim() === '') {
    apply();
    return;
  }
  app.openConfirm({
    title: app.text('safeguards.import_replace_title'),
    message: app.text('safeguards.import_replace_message'),
    confirmLabel: app.text('safeguards.replace'),
    cancelLabel: app.text('actions.cancel'),
    onConfirm: apply,
    onCancel: () => {
      app.notify('safeguards.import_not_applied', undefined, 'info');
      done(false);
    },
  });
}

/** The text form of an error as the import toasts show it ("Kind: message"). */
export const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The toast of a failed import: "Failed to import: <why>", a refusal by size in the user's language. */
export const importFailedText = (app: Pick<AppStore['actions'], 'text'>, error: unknown) =>
  `${app.text('toasts.import_error')}: ${shownText(app.text, error, errorText(error))}`;
