// The other places features draw into, besides dialogs: side panels (one per panel flag),
// always-mounted pieces (start-up work, generators that open themselves) and named slots in the
// root's layout. Each is a registry of lazily loaded components, like the dialogs.
import type { ComponentType } from 'react';
import { createLazyRegistry, type LazyLoader } from './lazyRegistry';
import type { PanelName } from './state';

export interface PanelProps {
  /** Clears the panel's flag. */
  close: () => void;
}

/** Named places in the root's layout that a feature may fill. */
export type SlotName =
  /** In the top row between the KevoGit button and the view-mode button (the git status bar). */
  'menubar-status';

export const panelRegistry = createLazyRegistry<PanelName, PanelProps>();
export const mountRegistry = createLazyRegistry<string, object>();
export const slotRegistry = createLazyRegistry<SlotName, object>();

/** Registers the component drawn while a side panel's flag is set. */
export function registerPanels(loaders: { [K in PanelName]?: LazyLoader<PanelProps> }): void {
  panelRegistry.register(loaders);
}

/** Fetches a side panel's chunk ahead of use (the pointer or the focus reached its button). */
export const preloadPanel = (name: PanelName): void => void panelRegistry.load(name)?.catch(() => {});

/** Registers components the root keeps mounted for the life of the page (drawn after the dialogs). */
export function registerMounts(loaders: Record<string, () => Promise<{ default: ComponentType }>>): void {
  mountRegistry.register(loaders);
}

/** Registers the component that fills a named slot of the layout. */
export function registerSlots(loaders: { [K in SlotName]?: () => Promise<{ default: ComponentType }> }): void {
  slotRegistry.register(loaders);
}
