// What features do for each other without importing each other, registered like dialogs and
// panels and loaded with the serving feature's chunk on first use:
// - savers, one per kind of document (see ../document): Save and Save As hand the document to
//   the saver of the current record's kind;
// - integrations, named by the feature that calls them and typed by declaration merging:
//
//   declare module '../app/plugins' {
//     interface Integrations { 'import-pdf': (store: AppStore) => Promise<void> }
//   }
//   registerIntegrations({ 'import-pdf': () => import('./pdfTile') });
import type { DocumentKind } from '../document';
import { createModuleRegistry, type LazyModule } from './lazyRegistry';
import type { AppStore } from './state';

/** Writes documents of one kind. The disk-change check and the questions stay with the caller's flow. */
export interface Saver {
  /** Save: writes the document where the record says. */
  save(store: AppStore): Promise<void>;
  /** Save As while a document of this kind is open; without it Save As asks for a new place. */
  saveAs?(store: AppStore): Promise<void>;
}

export const saverRegistry = createModuleRegistry<DocumentKind, Saver>();

/** Registers the savers of the kinds of document a feature writes; a later registration wins. */
export function registerSavers(loaders: { [K in DocumentKind]?: LazyModule<Saver> }): void {
  saverRegistry.register(loaders);
}

/** The saver of a kind, loading its chunk when needed; undefined when nobody registered one. */
export const loadSaver = async (kind: DocumentKind): Promise<Saver | undefined> => saverRegistry.load(kind);

/** Integrations by name; features add members by declaration merging. */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface Integrations {}

export type IntegrationName = keyof Integrations;

const integrationRegistry = createModuleRegistry<string, unknown>();

/** Registers what a feature offers under integration names; a later registration wins. */
export function registerIntegrations(loaders: { [N in IntegrationName]?: LazyModule<Integrations[N]> }): void {
  integrationRegistry.register(loaders as Record<string, LazyModule<unknown>>);
}

export const hasIntegration = (name: IntegrationName): boolean => integrationRegistry.has(name);

/** The integration, loading its chunk when needed; undefined when nobody registered it. */
export const loadIntegration = async <N extends IntegrationName>(name: N): Promise<Integrations[N] | undefined> =>
  integrationRegistry.load(name) as Promise<Integrations[N]> | undefined;
