// Cloud sign-in and storage: the public face of the feature. The provider classes load on demand
// through `loadCloudProvider`.
export { ProviderNotSetUpError, type CloudContent, type CloudFile, type CloudStorageProvider, type DiskIdentity } from './storage/types';
export { CloudErrorHandler, isNameTaken, type CloudErrorContext, type RetryOptions } from './storage/errors';
export { CloudToastService, cloudToastService, type CloudToastCallback } from './storage/toast';
export type { LocalLibrary, LocalLibraryProvider } from './storage/localLibrary';
export { loadCloudProvider, type CloudProviderClassName } from './storage/loaders';
