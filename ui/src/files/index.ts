export * as DesktopFileHandler from './desktopFileHandler';
export * as WebFileHandler from './webFileHandler';
export {
  createFileFlows,
  fileFlowsFor,
  useFileFlows,
  decryptFile,
  decryptFileFromPath,
  NEW_FILE_NAME,
  type FileFlows,
  type FileFlowDeps,
  type FileFlowPlugins,
  type FileFlowStore,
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
