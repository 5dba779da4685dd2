// The document feature: the current-file record (path, handles, cloud note, repository and the
// marker of text that came from elsewhere). The record itself lives in the application state (`s.file`).
export {
  NO_FILE,
  documentKindOf,
  imageBasePath,
  lastSegment,
  otherTextOver,
  repositoryShown,
  sameSaveTarget,
  saveTargetOf,
  type CloudNoteRef,
  type CurrentFile,
  type DiskStamp,
  type DocumentKind,
  type FolderHandle,
  type SaveTarget,
  type TextSource,
} from './record';
export { APP_TITLE, computeWindowTitle, type TitleNote } from './windowTitle';
