// The export feature's own dialog kinds. Encrypted bytes waiting for a place travel in the
// payload: they live exactly as long as the dialog that holds them.
import type { ConnectedProvider } from './cloud';

export interface SaveLocationPayload {
  /** Encrypted bytes to place (an encrypted export); absent for Save As of the document. */
  encrypted?: Uint8Array;
  /** The providers known when the dialog was opened; the dialog refreshes them. */
  providers?: ConnectedProvider[];
}

export interface FileNamePayload {
  provider: string;
  /** A copy of the document goes to the cloud; the open document stays as it is. */
  exportMode: boolean;
  encrypted?: Uint8Array;
}

declare module '../app/dialogs' {
  interface DialogPayloads {
    'save-location': SaveLocationPayload | undefined;
    'file-name': FileNamePayload;
  }
}
