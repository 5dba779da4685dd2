export * as DesktopFileHandler from './desktopFileHandler';
export * as WebFileHandler from './webFileHandler';
export {
  createFileFlows,
  fileFlowsFor,
  useFileFlows,
  decryptFile,
  decryptFileFromPath,
  CLEAN_GIT_STATUS,
  NEW_FILE_NAME,
  setFileFlowIntegrations,
  type FileFlows,
  type FileFlowDeps,
  type FileFlowGitManager,
  type FileFlowIntegrations,
  type FileFlowStore,
  type GitStatusLike,
} from './fileFlows';
export {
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
  type GuardedWrite,
  type Look,
} from './diskStamp';
export type { PasswordModalProps } from './PasswordModal';
export { register } from './register';
