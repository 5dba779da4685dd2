// The dialogs the root hosts: their kinds with the payload each is opened with, and the registry
// of lazily loaded components that draws them. A feature adds a dialog by extending
// `DialogPayloads` from its own folder and registering a loader:
//
//   declare module '../app/dialogs' {
//     interface DialogPayloads { 'format-table': { rows: number } }
//   }
//   registerDialogs({ 'format-table': () => import('./FormatTableDialog') });
//
// The loader's module default-exports a component taking `DialogProps<'format-table'>`.
import type { ComponentType } from 'react';
import { createLazyRegistry, type LazyLoader } from './lazyRegistry';

/**
 * Every dialog kind with its payload (`undefined` when it takes none). Features add members by
 * declaration merging; the kinds below are the ones the two rows of buttons open today.
 */
export interface DialogPayloads {
  file: undefined;
  git: undefined;
  export: undefined;
  theme: undefined;
  language: undefined;
  aiConfig: undefined;
  about: undefined;
  tasks: undefined;
  formatting: undefined;
  insert: undefined;
  images: undefined;
  tables: undefined;
  footnotes: undefined;
  extra: undefined;
  templates: undefined;
  mermaid: undefined;
  uml: undefined;
  symbols: undefined;
  icons: undefined;
}

export type DialogKind = keyof DialogPayloads;

/** The open dialog: its kind and the payload it was opened with. */
export type OpenDialog = { [K in DialogKind]: { kind: K; payload: DialogPayloads[K] } }[DialogKind];

/** What the host hands a dialog component. */
export interface DialogProps<K extends DialogKind = DialogKind> {
  payload: DialogPayloads[K];
  /** Closes this dialog (only while it is still the open one). */
  close: () => void;
}

export type DialogLoader<K extends DialogKind> = () => Promise<{ default: ComponentType<DialogProps<K>> }>;
export type DialogLoaders = { [K in DialogKind]?: DialogLoader<K> };

/** The lazily loaded dialog components; the host draws from it. */
export const dialogRegistry = createLazyRegistry<DialogKind, DialogProps>();

/** Registers the lazily loaded components of a feature's dialogs; a later registration wins. */
export function registerDialogs(loaders: DialogLoaders): void {
  dialogRegistry.register(loaders as { [K in DialogKind]?: LazyLoader<DialogProps> });
}

export const isDialogRegistered = (kind: DialogKind): boolean => dialogRegistry.has(kind);

/**
 * Fetches one dialog's chunk ahead of use (the pointer or the focus reached the button that opens
 * it), so that dialog opens without a wait; a failure is told only when the dialog is opened.
 */
export const preloadDialog = (kind: DialogKind): void => void dialogRegistry.load(kind)?.catch(() => {});
