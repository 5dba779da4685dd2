// What the user reads when a write they asked for (Save, Save As, an export, a text or encrypted
// copy) was not done: the file and why, in the interface language. Every such road reports its
// failure here, so no refused write goes unmentioned.
import type { AppStore } from '../app';
import { englishText, TextError, type TextOf } from '../i18n/textError';
import { messageOf } from '../platform';

type Store = Pick<AppStore, 'actions'>;

/** Hears a write that failed: the path it was meant for and what the shell or browser answered. */
export type WriteFailed = (path: string, error: unknown) => void;

/**
 * The reasons the shell gives for a write it refuses or cannot do, each with the key of its text
 * (and the names of the text's values, taken in order from the reason's groups). The first that
 * matches wins; a reason missing here is shown in the shell's own words.
 */
const REASONS: ReadonlyArray<readonly [RegExp, string, ...string[]]> = [
  // A name Python's tools read, in a Python project.
  [/in a Python project, pytest runs files named test\*\.txt/, 'safeguards.write_reason_python_tool'],
  // A removal or rename of anything but a document file.
  [/: a folder(?: with all it holds)?; RizuRazede removes and renames /, 'safeguards.change_reason_folder'],
  [/: a link or special file; RizuRazede removes and renames /, 'safeguards.change_reason_not_a_file'],
  [/RizuRazede removes and renames Markdown, text and export files only/, 'safeguards.change_reason_not_a_document'],
  [/in a folder programs are started from \(on PATH\)/, 'safeguards.write_reason_program_folder'],
  [/a program started from a folder on PATH/, 'safeguards.write_reason_program'],
  [/one of git's own settings files/, 'safeguards.write_reason_git_settings'],
  [/a hidden file or folder that was not opened|the target of a hidden link/, 'safeguards.write_reason_hidden'],
  [/has other names \(hard links\)/, 'safeguards.write_reason_hard_links'],
  [/outside the files and folders opened|^forbidden path: "[^"]*"$/, 'safeguards.write_reason_outside'],
  [/Permission denied|Operation not permitted/i, 'safeguards.write_reason_permission'],
  [/Read-only file system/i, 'safeguards.write_reason_read_only'],
  [/No space left|Disk quota exceeded/i, 'safeguards.write_reason_disk_full'],
  [/Is a directory/i, 'safeguards.write_reason_folder'],
  [/writes Markdown, text and its export files here/, 'safeguards.writes_documents_only'],
];

/** The shell's words without its lead ("forbidden path: "…": ", "failed to write "…": "), which the notice says itself. */
const bareReason = (text: string) => text.replace(/^(?:forbidden path:|failed to write) "(?:[^"\\]|\\.)*"(?::\s*)?/, '').trim() || text;

/** Why the write failed, in the interface language where the reason is a known one. */
export function writeFailureReason(text: Store['actions']['text'], error: unknown): string {
  const said = messageOf(error, 'unknown error');
  for (const [pattern, key, ...names] of REASONS) {
    const found = pattern.exec(said);
    if (found) return text(key, Object.fromEntries(names.map((name, i) => [name, found[i + 1]])));
  }
  return bareReason(said);
}

/** The notice of a failed write: the file it was meant for and why. */
export function writeFailureText(text: Store['actions']['text'], path: string, error: unknown): string {
  return text('safeguards.write_failed', { path, reason: writeFailureReason(text, error) });
}

/**
 * Tells the user that a write they asked for was not done. `keptName`: Save As only, the name the
 * document keeps (where the next Save writes), or null for a document without a file.
 */
export function reportWriteFailure(store: Store, path: string, error: unknown, options: { operation?: string; keptName?: string | null } = {}): void {
  const { actions } = store;
  let message = writeFailureText(actions.text, path, error);
  if (options.keptName !== undefined) {
    if (!/[.!?]$/.test(message)) message += '.';
    message += ` ${options.keptName ? actions.text('safeguards.save_as_kept_name', { name: options.keptName }) : actions.text('safeguards.save_as_kept_untitled')}`;
  }
  actions.showToast(message, 'error', options.operation);
}

/** A {@link WriteFailed} that tells the user. */
export const writeFailedFor =
  (store: Store, options: { operation?: string; keptName?: string | null } = {}): WriteFailed =>
  (path, error) =>
    reportWriteFailure(store, path, error, options);

/**
 * A write or removal the shell refused or could not do, carried to a notice far from here (a note
 * saved or deleted through its library): it reads as the notice of a failed write, or of a file
 * not deleted, in the interface language, with the shell's reason.
 */
export class WriteFailure extends TextError {
  constructor(
    readonly path: string,
    readonly failure: unknown,
    readonly removal = false,
  ) {
    super(removal ? 'safeguards.remove_failed' : 'safeguards.write_failed', { path, reason: writeFailureReason(englishText, failure) }, { cause: failure });
    this.name = 'WriteFailure';
  }

  override shown(text: TextOf): string {
    return text(this.key, { path: this.path, reason: writeFailureReason(text, this.failure) });
  }
}
