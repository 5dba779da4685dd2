import { invokePlugin } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

/** Native open dialog: a path, a list of paths (multiple), or null when cancelled. */
export const open = (options: OpenDialogOptions = {}) =>
  invokePlugin<string | string[] | null>('dialog', 'open', { options });
/** Native save dialog: the chosen path or null when cancelled. */
export const save = (options: SaveDialogOptions = {}) =>
  invokePlugin<string | null>('dialog', 'save', { options });
/** Native message box. */
export const message = (text: string, options: { title?: string; kind?: MessageKind } = {}) =>
  invokePlugin<null>('dialog', 'message', { message: text, title: options.title, kind: options.kind });
/**
 * The native question whether to trust the git repository around `path`: true once it is
 * trusted (also when it already was). Only the user answers it; git runs nothing in a repository
 * made elsewhere until then. `language` is the code of the interface language: the question's
 * words are the program's own, in that language (English for a code it does not have).
 */
export const trustRepository = (path: string, language?: string) =>
  invokePlugin<boolean>('dialog', 'trust_repository', { path, language });
