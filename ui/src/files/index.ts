export * from './qvlt';
export * as DesktopFileHandler from './desktopFileHandler';
export * as WebFileHandler from './webFileHandler';
export {
  createFileFlows,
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
export { PasswordModal, type PasswordModalProps } from './PasswordModal';
export { register } from './register';
