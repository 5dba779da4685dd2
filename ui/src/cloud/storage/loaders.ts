// The provider classes, each loaded on demand by its class name, so a page that never opens the
// notes library never loads a provider.
import type { CloudStorageProvider } from './types';

type ProviderClass = new () => CloudStorageProvider;

const LOADERS = {
  OAuthGoogleDriveProvider: () => import('./googleDrive').then((m) => m.OAuthGoogleDriveProvider),
  GISGoogleDriveProvider: () => import('./googleDrive').then((m) => m.GISGoogleDriveProvider),
  DesktopGoogleDriveProvider: () => import('./googleDrive').then((m) => m.DesktopGoogleDriveProvider),
  OAuthDropboxProvider: () => import('./dropbox').then((m) => m.OAuthDropboxProvider),
  DropboxProvider: () => import('./dropbox').then((m) => m.DropboxProvider),
  OAuthBoxProvider: () => import('./box').then((m) => m.OAuthBoxProvider),
  BoxProvider: () => import('./box').then((m) => m.BoxProvider),
  OAuthOneDriveProvider: () => import('./onedrive').then((m) => m.OAuthOneDriveProvider),
  MSALOneDriveProvider: () => import('./onedrive').then((m) => m.MSALOneDriveProvider),
  LocalLibraryProvider: () => import('./localLibrary').then((m) => m.LocalLibraryProvider),
} satisfies Record<string, () => Promise<ProviderClass>>;

export type CloudProviderClassName = keyof typeof LOADERS;

export function loadCloudProvider(name: CloudProviderClassName): Promise<ProviderClass> {
  return LOADERS[name]();
}
