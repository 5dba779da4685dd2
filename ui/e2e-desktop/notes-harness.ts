// The notes library for the desktop tests: the cloud manager over the local-library provider on
// `window.notesDesktop`. Built with esbuild and run in the real program's page by the WebDriver
// session; files go through the shell's real file service and folder dialog.
import type { CloudStorageProvider } from '../src/cloud';
import { LocalLibraryProvider } from '../src/cloud/storage/localLibrary';
import { CloudManager } from '../src/notes/cloudManager';
import { fs } from '../src/platform';

(window as unknown as Record<string, unknown>).notesDesktop = {
  // `others`: further providers, registered before the local library.
  make: (others: CloudStorageProvider[] = []) =>
    new CloudManager({
      loadProviders: async (register) => {
        others.forEach(register);
        register(new LocalLibraryProvider());
      },
    }),
  // The interface's own file-service calls, as the notes library makes them.
  fs,
};
