// The export commands behind the Export, save-location and file-name dialogs: copies of the text
// (Markdown, plain text, encrypted), the PNG and PDF images, and copies in cloud storage. None of
// them changes the current file.
import type { AppStore } from '../app';
import { WebFileHandler, reportWriteFailure, writeFailedFor } from '../files';
import { loadQvlt } from '../vault';
import { createLogger, dialog, fs, isDesktopApp, messageOf } from '../platform';
import { downloadBlob } from '../ui-kit';
import { runExclusive } from './busy';
import { connectedProviders, type CloudExportTarget } from './cloud';
import {
  ENCRYPTED_FILE_NAME,
  ENCRYPTED_FILTER,
  ENCRYPTED_MIME,
  MIN_EXPORT_PASSWORD_LENGTH,
  captureTargetFor,
  encryptedUploadName,
  isExportPasswordLongEnough,
} from './targets';

const log = createLogger('', { always: true });

export type ExportStore = Pick<AppStore, 'getState' | 'actions'>;

export interface ExportFlows {
  handleExportMarkdown(): Promise<void>;
  handleExportTxt(): Promise<void>;
  handleExportEncrypted(): Promise<void>;
  saveEncryptedBytes(bytes: Uint8Array): Promise<void>;
  handleExportToCloud(provider: string): void;
  /** The PNG or PDF of the pane the view shows (the editing pane in the edit-only view). */
  handleExportImage(kind: 'PNG' | 'PDF'): Promise<void>;
  /** The file-name dialog's answer: an encrypted upload, or a new note. */
  submitCloudName(name: string, request: { provider: string; exportMode: boolean; encrypted?: Uint8Array }): Promise<void>;
}

export function createExportFlows(store: ExportStore, cloud: CloudExportTarget | null): ExportFlows {
  const actions = () => store.actions;
  // With an operation, the notice replaces that operation's notice still shown.
  const toast = (message: string, type: 'success' | 'error' | 'info' | 'warning', operation?: string) =>
    actions().notify(message, undefined, type, operation);

  const saveEncryptedBytes = async (bytes: Uint8Array) => {
    if (!isDesktopApp()) {
      downloadBlob(ENCRYPTED_FILE_NAME, new Blob([bytes.slice()], { type: ENCRYPTED_MIME }));
      toast('File encrypted and download started', 'success');
      return;
    }
    let path: string | null = null;
    try {
      path = await dialog.save({ defaultPath: ENCRYPTED_FILE_NAME, filters: [ENCRYPTED_FILTER] });
      if (!path) return;
      await fs.writeFile(path, bytes);
      toast('File encrypted and saved successfully', 'success', 'export-encrypted');
    } catch (err) {
      log.error('Failed to save via Desktop:', err);
      if (path) reportWriteFailure(store, path, err, { operation: 'export-encrypted' });
      else toast(`Failed to save via Desktop: ${messageOf(err)}`, 'error', 'export-encrypted');
    }
  };

  const handleExportEncrypted = async () => {
    // The text as it is now: typing while the password is asked for does not change the copy.
    const text = store.getState().text;
    const providers = connectedProviders(cloud);
    actions().askPassword(
      'Encrypt Content',
      `Enter a password to encrypt the file (min ${MIN_EXPORT_PASSWORD_LENGTH} characters):`,
      (password) => {
        void (async () => {
          if (!isExportPasswordLongEnough(password)) {
            actions().notify('safeguards.export_password_too_short', { count: MIN_EXPORT_PASSWORD_LENGTH }, 'error');
            return;
          }
          let bytes: Uint8Array;
          try {
            bytes = (await loadQvlt()).encryptTextToBytes(text, password);
          } catch (err) {
            log.error('Encryption failed:', err);
            toast('Encryption failed', 'error');
            return;
          }
          const list = await providers;
          if (list.length > 0) actions().openDialog('save-location', { encrypted: bytes, providers: list });
          else await saveEncryptedBytes(bytes);
        })();
      },
    );
  };

  const handleExportImage = async (kind: 'PNG' | 'PDF') => {
    const id = captureTargetFor(store.getState().view);
    const text = () => store.getState().text;
    await runExclusive(
      kind,
      async (drawn) => {
        const capture = await import('./capture');
        const writeFailed = writeFailedFor(store, { operation: `export-${kind}` });
        if (kind === 'PNG') await capture.saveAsPNG(id, undefined, { text, drawn, writeFailed, translate: actions().text });
        else await capture.saveAsPDF(id, { text, drawn, writeFailed, translate: actions().text });
      },
      () => actions().notify('safeguards.export_already_running', undefined, 'warning'),
    );
  };

  const submitCloudName: ExportFlows['submitCloudName'] = async (name, { provider, exportMode, encrypted }) => {
    if (!encrypted) {
      await cloud?.createCloudNoteFromEditor(name, { provider, exportMode });
      return;
    }
    const fileName = encryptedUploadName(name);
    toast(`Uploading encrypted file to ${provider}...`, 'info', 'export-upload');
    try {
      if (await cloud?.uploadFile(provider, fileName, encrypted)) toast('Encrypted file uploaded successfully!', 'success', 'export-upload');
    } catch (err) {
      log.error('Upload failed:', err);
      toast(`Upload failed: ${messageOf(err)}`, 'error', 'export-upload');
    }
  };

  return {
    handleExportMarkdown: () => WebFileHandler.saveToFile(store.getState().text, undefined, writeFailedFor(store)),
    handleExportTxt: () => WebFileHandler.saveToTxT(store.getState().text, writeFailedFor(store)),
    handleExportEncrypted,
    saveEncryptedBytes,
    handleExportToCloud: (provider) => actions().openDialog('file-name', { provider, exportMode: true }),
    handleExportImage,
    submitCloudName,
  };
}
