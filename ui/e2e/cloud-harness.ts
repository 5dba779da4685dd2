// The browser-mode cloud providers on a bare page, for the browser tests: their classes and the
// credential store on `window.cloud`. Built with esbuild and the build settings of a test build.
import { cloudCredentialManager } from '../src/cloud/auth/credentials';
import { BoxProvider } from '../src/cloud/storage/box';
import { DropboxProvider } from '../src/cloud/storage/dropbox';
import { GISGoogleDriveProvider } from '../src/cloud/storage/googleDrive';
import { LocalLibraryProvider } from '../src/cloud/storage/localLibrary';
import { MSALOneDriveProvider } from '../src/cloud/storage/onedrive';

(window as unknown as Record<string, unknown>).cloud = {
  DropboxProvider,
  BoxProvider,
  GISGoogleDriveProvider,
  LocalLibraryProvider,
  MSALOneDriveProvider,
  cloudCredentialManager,
};
document.body.dataset.ready = 'true';
