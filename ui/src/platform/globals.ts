// The page's globals this program reads besides the standard ones, typed in one place: what the
// desktop shell injects, the browser's file pickers where it has them, settings a page may be
// given, and what libraries expect or leave there. Read them through `pageGlobals()`.
export type PickerType = { description: string; accept: Record<string, string[]> };

/** The internal bridge object that the shell injects into its main frame. */
export interface RizuInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * The binary road for byte payloads: `data` crosses as raw bytes, and an answer of bytes
   * comes back as a Uint8Array (any other answer as its JSON value). Shells without it leave
   * it out; callers then fall back to base64 through `invoke`.
   */
  invokeBinary?(cmd: string, args: Record<string, unknown>, data?: Uint8Array): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
  /** Called by the shell to deliver an event; the payload arrives as data. */
  emit(event: string, payload: unknown): void;
}

export interface PageGlobals {
  /** The shell's internal bridge object (main frame only). */
  __RIZU_INTERNALS__?: RizuInternals;
  /** Names the shell keeps for a public API and a global invoke entry; it injects neither. */
  __RIZU__?: unknown;
  __RIZU_IPC__?: unknown;
  /** Set by the desktop shell's module in the page's process: gives back memory held after a peak. */
  rizuReleaseMemory?: () => void;
  /** Settings of the sign-in layer handed to the page. */
  __OAUTH_CONFIG__?: Record<string, unknown>;
  showOpenFilePicker?: (options: { types: PickerType[]; multiple: boolean }) => Promise<FileSystemFileHandle[]>;
  showSaveFilePicker?: (options: { suggestedName: string; types: PickerType[] }) => Promise<FileSystemFileHandle>;
  showDirectoryPicker?: (options?: { mode?: 'read' | 'readwrite'; startIn?: string }) => Promise<FileSystemDirectoryHandle>;
  /** A folder chosen beforehand for the file picker's repository detection. */
  selectedDirHandle?: FileSystemDirectoryHandle;
  /** The identity library's sign-in, once its script has loaded. */
  google?: { accounts?: { oauth2?: unknown } };
  /** The byte-buffer global some libraries expect, and the name of the global object they use. */
  Buffer?: unknown;
  global?: unknown;
}

/** The window with its extra globals typed; undefined outside a page (a worker, Node). */
export function pageGlobals(): (Window & PageGlobals) | undefined {
  return typeof window === 'undefined' ? undefined : window;
}
