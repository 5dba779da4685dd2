// The document named on the command line, asked for and read as soon as the page starts (from the
// page's first script, before its own code has loaded), so that opening it at start does not wait
// for the window to mount first. The window opens it as any other file; only the first open of
// that path takes the text read here.
import { hasDesktopBridge, invoke } from '../platform/bridge';
import { messageOf } from '../platform/errors';
import { readTextFile } from '../platform/fs';
import { QVLT_EXTENSION } from '../vault/qvltName';

let path: Promise<string | null> | null = null;
let early: { path: string; text: Promise<string> } | null = null;

/** Asks the shell for the command-line document and starts reading it; once per page. */
function readStartupFile(): Promise<string | null> | null {
  if (path || !hasDesktopBridge()) return path;
  path = invoke<string | null>('open_file_from_args');
  path.then(
    (name) => {
      // Encrypted documents open through their password prompt, not as text.
      if (name && !name.toLowerCase().endsWith(QVLT_EXTENSION)) early = { path: name, text: readTextFile(name) };
      // A failure is met again, and reported, when the window reads the file itself.
      early?.text.catch(() => undefined);
    },
    () => undefined,
  );
  return path;
}

/** The command-line document's path, asked for once. */
export const startupFilePath = (): Promise<string | null> => readStartupFile() ?? invoke<string | null>('open_file_from_args');

/** The early read of `name`, once (the next open reads the file again); null when there is none. */
export function takeStartupRead(name: string): Promise<string> | null {
  const read = early;
  early = null;
  return read && read.path === name ? read.text : null;
}

/** The text of the early read when it has come (for the preview to start on); never consumes it. */
export function startupText(): Promise<string | null> {
  const asked = readStartupFile();
  if (!asked) return Promise.resolve(null);
  return asked.then(
    () => (early ? early.text.catch(() => null) : null),
    () => null,
  );
}

/** Looks a key up in the interface language and fills its values. */
type TextOf = (key: string, params?: Record<string, string>) => string;

/**
 * Why the command-line document was not opened, as the user reads it: the shell's reason, in the
 * interface language where it is a known one (a name given from a folder that no longer exists).
 */
export function startupRefusalText(text: TextOf, error: unknown): string {
  const said = messageOf(error);
  const gone = /^The folder RizuRazede was started in no longer exists, so "(.*)" cannot be opened$/.exec(said);
  return gone ? text('safeguards.start_folder_gone', { name: gone[1] }) : said;
}
