// Cloud sign-in and storage: the public face of the feature.
export { OAuthErrorHandler, OAuthErrorType, isOAuthError, type OAuthError, type OAuthRetryConfig } from './auth/errors';
export {
  EnvironmentDetector,
  OAuthLogLevel,
  OAuthLogger,
  OAuthMonitor,
  OAuthOperation,
  generateFlowId,
  getOAuthLogger,
  getOAuthMonitor,
  type OAuthAlert,
  type OAuthHealthStatus,
  type OAuthLogEntry,
} from './auth/logging';
export { OAuthTokenStorage, type OAuthTokenSet } from './auth/tokenStorage';
export { OAuthConfigManager, type OAuthConfig, type OAuthProviderConfig } from './auth/config';
export {
  GOOGLE_CONFIG,
  getGoogleDriveConfigMessage,
  getGoogleDriveConfigStatus,
  isGoogleDriveConfigured,
  logGoogleDriveConfigStatus,
  getGoogleDriveDebugInfo,
} from './config/google-credentials';
export { DROPBOX_CONFIG, getDropboxConfigMessage, isDropboxConfigured } from './config/dropbox-credentials';
export { BOX_CONFIG, getBoxConfigMessage, isBoxConfigured } from './config/box-credentials';
export { ONEDRIVE_CONFIG, getOneDriveConfigMessage, isOneDriveConfigured } from './config/onedrive-credentials';
export { validateGoogleDriveConfig } from './config/config-validator';
export {
  OAuthManager,
  OAuthStateManager,
  type OAuthFlowResult,
  type OAuthRefreshResult,
  type OAuthAuthState,
} from './auth/OAuthManager';
export {
  BoxOAuthProvider,
  DropboxOAuthProvider,
  GoogleOAuthProvider,
  OAuthProviderFactory,
  OneDriveOAuthProvider,
  type OAuthProvider,
  type OAuthTokenResponse,
} from './auth/providers';
export {
  DesktopOAuthManager,
  DesktopOAuthBridge,
  DesktopCallbackServer,
  DesktopBrowserLauncher,
  OAuthNotificationService,
  desktopOAuthBridge,
  getSharedOAuthManager,
} from './auth/desktop';
export { CloudCredentialManager, cloudCredentialManager, type CloudCredentials } from './auth/credentials';
export {
  APPLICATION_FOLDER_NAME,
  type CloudContent,
  type CloudFile,
  type CloudStorageProvider,
  type ProviderAuthResult,
  ProviderNotSetUpError,
} from './storage/types';
export {
  CloudError,
  CloudErrorHandler,
  type CloudErrorCode,
  type CloudErrorContext,
  type RetryOptions,
} from './storage/errors';
export {
  CloudToastService,
  cloudToastService,
  type CloudToastCallback,
  type CloudToastOptions,
  type CloudToastType,
} from './storage/toast';
export type { LocalLibrary, LocalLibraryFile, LocalLibraryProvider } from './storage/localLibrary';
export type { GoogleDrive, OAuthGoogleDriveProvider, GISGoogleDriveProvider, DesktopGoogleDriveProvider } from './storage/googleDrive';
export type { Dropbox, OAuthDropboxProvider, DropboxProvider } from './storage/dropbox';
export type { Box, OAuthBoxProvider, BoxProvider } from './storage/box';
export type { OneDrive, OAuthOneDriveProvider, MSALOneDriveProvider } from './storage/onedrive';
export type { ProviderSignIn } from './storage/signIn';
export { loadCloudProvider, type CloudProviderClassName } from './storage/loaders';
