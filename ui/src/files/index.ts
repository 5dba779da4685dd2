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
  type FileFlows,
  type FileFlowDeps,
  type FileFlowState,
  type FileFlowGitManager,
  type GitStatusLike,
} from './fileFlows';
export { PasswordModal, type PasswordModalProps } from './PasswordModal';
