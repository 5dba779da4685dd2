// The dialogs the root hosts: their kinds with the payload each is opened with, and the registry
// of lazily loaded components that draws them. A feature adds a dialog by extending
// `DialogPayloads` from its own folder and registering a loader:
//
//   declare module '../app' {
//     interface DialogPayloads { 'format-table': { rows: number } }
//   }
//   registerDialogs({ 'format-table': () => import('./FormatTableDialog') });
//
// The loader's module default-exports a component taking `DialogProps<'format-table'>`.
import type { ComponentType } from 'react';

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

export type DialogModule<K extends DialogKind> = { default: ComponentType<DialogProps<K>> };
export type DialogLoader<K extends DialogKind> = () => Promise<DialogModule<K>>;
export type DialogLoaders = { [K in DialogKind]?: DialogLoader<K> };

interface Entry {
  load: () => Promise<DialogModule<DialogKind>>;
  loaded: ComponentType<DialogProps> | null;
  pending: Promise<ComponentType<DialogProps>> | null;
}

const registry = new Map<DialogKind, Entry>();
const listeners = new Set<() => void>();

/** Registers the lazily loaded components of a feature's dialogs; a later registration wins. */
export function registerDialogs(loaders: DialogLoaders): void {
  for (const [kind, load] of Object.entries(loaders) as [DialogKind, DialogLoader<DialogKind>][]) {
    registry.set(kind, { load, loaded: null, pending: null });
  }
  for (const listener of listeners) listener();
}

export function isDialogRegistered(kind: DialogKind): boolean {
  return registry.has(kind);
}

/** The component, when its chunk has already arrived; null otherwise. */
export function loadedDialog(kind: DialogKind): ComponentType<DialogProps> | null {
  return registry.get(kind)?.loaded ?? null;
}

/** Starts (once) loading the dialog's chunk; undefined for a kind nobody registered. */
export function loadDialog(kind: DialogKind): Promise<ComponentType<DialogProps>> | undefined {
  const entry = registry.get(kind);
  if (!entry) return undefined;
  entry.pending ??= entry.load().then(
    (module) => (entry.loaded = module.default as ComponentType<DialogProps>),
    (error: unknown) => {
      entry.pending = null; // a later opening tries again
      throw error;
    },
  );
  return entry.pending;
}

/** Fetches every registered dialog's chunk ahead of use, so dialogs open without a wait. */
export function preloadDialogs(): void {
  for (const kind of registry.keys()) loadDialog(kind)?.catch(() => {});
}

/** For the host: called whenever the registry changes. */
export function onDialogsRegistered(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
