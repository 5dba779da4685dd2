// A registry of lazily loaded modules by name: each chunk is fetched on first use (or ahead of
// use, when the user points at what opens it) and its default export is kept once it has arrived,
// so later uses have it at once. Components (dialogs, panels, mounts, slots) and plain values
// (savers, actions) are registered the same way.
import type { ComponentType } from 'react';

export type LazyModule<V> = () => Promise<{ default: V }>;
export type LazyLoader<P> = LazyModule<ComponentType<P>>;

export interface ModuleRegistry<K extends string, V> {
  register(loaders: { [Name in K]?: LazyModule<V> }): void;
  has(name: K): boolean;
  names(): K[];
  /** The value, when its chunk has already arrived; null otherwise. */
  loaded(name: K): V | null;
  /** Starts (once) loading the chunk; undefined for a name nobody registered. */
  load(name: K): Promise<V> | undefined;
  /** Called whenever a registration changes the registry. */
  subscribe(listener: () => void): () => void;
}

export type LazyRegistry<K extends string, P> = ModuleRegistry<K, ComponentType<P>>;

interface Entry<V> {
  load: LazyModule<V>;
  loaded: V | null;
  pending: Promise<V> | null;
}

export function createModuleRegistry<K extends string, V>(): ModuleRegistry<K, V> {
  const entries = new Map<K, Entry<V>>();
  const listeners = new Set<() => void>();
  const registry: ModuleRegistry<K, V> = {
    register(loaders) {
      for (const [name, load] of Object.entries(loaders) as [K, LazyModule<V> | undefined][]) {
        if (load) entries.set(name, { load, loaded: null, pending: null });
      }
      for (const listener of listeners) listener();
    },
    has: (name) => entries.has(name),
    names: () => [...entries.keys()],
    loaded: (name) => entries.get(name)?.loaded ?? null,
    load(name) {
      const entry = entries.get(name);
      if (!entry) return undefined;
      entry.pending ??= entry.load().then(
        (module) => (entry.loaded = module.default),
        (error: unknown) => {
          entry.pending = null; // a later use tries again
          throw error;
        },
      );
      return entry.pending;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return registry;
}

export const createLazyRegistry = <K extends string, P>(): LazyRegistry<K, P> => createModuleRegistry<K, ComponentType<P>>();

/** A loader for a value that is already at hand (no chunk of its own). */
export const ready =
  <V>(value: V): LazyModule<V> =>
  () =>
    Promise.resolve({ default: value });
