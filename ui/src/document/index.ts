// The document feature: the current-file record (path, handles, cloud note, repository and the
// "decrypted from" marker). The record itself lives in the application state (`s.file`).
export {
  NO_FILE,
  documentKindOf,
  imageBasePath,
  lastSegment,
  repositoryShown,
  sameSaveTarget,
  saveTargetOf,
  type CloudNoteRef,
  type CurrentFile,
  type DecryptedSource,
  type DiskStamp,
  type DocumentKind,
  type FolderHandle,
  type SaveTarget,
} from './record';
export { APP_TITLE, computeWindowTitle, type TitleNote } from './windowTitle';
