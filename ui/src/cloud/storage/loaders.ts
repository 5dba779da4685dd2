// The provider classes, each loaded on demand by its class name, so a page that never opens the
// notes library never loads a provider.
import type { CloudStorageProvider } from './types';

type ProviderClass = new () => CloudStorageProvider;

const LOADERS = {
  OAuthGoogleDriveProvider: () => import('./googleDrive').then((m) => m.OAuthGoogleDriveProvider),
  GISGoogleDriveProvider: () => import('./googleDrive').then((m) => m.GISGoogleDriveProvider),
  DesktopGoogleDriveProvider: () => import('./googleDrive').then((m) => m.DesktopGoogleDriveProvider),
  LocalLibraryProvider: () => import('./localLibrary').then((m) => m.LocalLibraryProvider),
} satisfies Record<string, () => Promise<ProviderClass>>;

export type CloudProviderClassName = keyof typeof LOADERS;

export function loadCloudProvider(name: CloudProviderClassName): Promise<ProviderClass> {
  return LOADERS[name]();
}
