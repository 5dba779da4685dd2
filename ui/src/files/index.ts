export * as DesktopFileHandler from './desktopFileHandler';
export * as WebFileHandler from './webFileHandler';
export { fileFlowsFor, followDocumentRepository, useFileFlows } from './fileFlows';
export {
  CHANGED_ON_DISK,
  contentLook,
  folderTarget,
  handleLook,
  noteTarget,
  pathLook,
  pathTarget,
  repoTarget,
  showReloaded,
  stampAfter,
  stampOf,
  writeUnlessChanged,
  type Look,
} from './diskStamp';
export { register } from './register';
export { reportWriteFailure, writeFailedFor, writeFailureText, WriteFailure, type WriteFailed } from './writeFailure';
