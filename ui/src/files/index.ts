// The encrypted-file format loads on demand, with its cipher library: `const q = await loadQvlt()`.
export const loadQvlt = () => import('./qvlt');
export type * from './qvlt';
export { decryptTextAsync, encryptTextAsync } from './qvltAsync';
export { ENCRYPTED_FILTER, QVLT_EXTENSION } from './qvltName';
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
