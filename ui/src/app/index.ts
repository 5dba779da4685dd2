// The application's public surface for features and the root: the state hooks, the dialog registry,
// notices and logging. The root component itself lives in ../root and is imported by main.tsx only.
export { AppStateProvider, useAppActions, useAppState, useAppStateByFrame, useAppStore } from './hooks';
export { TestRoot, type TestRootProps } from './TestRoot';
// The current-file record's types, for features that read `s.file` (declared in ../document).
export type { CloudNoteRef, CurrentFile } from '../document';
export {
  createAppStore,
  fillParams,
  initialAppState,
  isDocumentModified,
  type AppActions,
  type AppState,
  type AppStore,
  type ConfirmOptions,
  type EditorPort,
  type NoticeParams,
  type PanelName,
  type PasswordPrompt,
  type Selection,
} from './state';
export {
  isDialogRegistered,
  preloadDialog,
  registerDialogs,
  type DialogKind,
  type DialogLoader,
  type DialogLoaders,
  type DialogPayloads,
  type DialogProps,
  type OpenDialog,
} from './dialogs';
export { preloadPanel, registerMounts, registerPanels, registerSlots, type PanelProps, type SlotName } from './extensions';
export {
  hasIntegration,
  loadIntegration,
  loadSaver,
  registerIntegrations,
  registerSavers,
  type IntegrationName,
  type Integrations,
  type Saver,
} from './plugins';
export { ready, type LazyModule } from './lazyRegistry';
export { DialogHost, MountHost, PanelHost, Slot } from './hosts';
export { createLogger, isLoggingEnabled, type Logger, type LoggerOptions } from '../platform';
export { isFeatureEnabled, FEATURE_FLAGS, type FeatureFlag } from './flags';
export { setTracker, track, type TrackFn } from './track';
export {
  containerClass,
  editorPaneClass,
  previewPaneClass,
  viewModeOf,
  VIEW_MODE_LABEL_KEY,
  type ViewFlags,
  type ViewMode,
} from './viewMode';
