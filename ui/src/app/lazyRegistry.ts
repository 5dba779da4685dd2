// A registry of lazily loaded components by name: each chunk is fetched on first use (or ahead
// of use, when the user points at what opens it) and the component is kept once it has arrived, so later uses draw at once.
import type { ComponentType } from 'react';

export type LazyLoader<P> = () => Promise<{ default: ComponentType<P> }>;

export interface LazyRegistry<K extends string, P> {
  register(loaders: { [Name in K]?: LazyLoader<P> }): void;
  has(name: K): boolean;
  names(): K[];
  /** The component, when its chunk has already arrived; null otherwise. */
  loaded(name: K): ComponentType<P> | null;
  /** Starts (once) loading the chunk; undefined for a name nobody registered. */
  load(name: K): Promise<ComponentType<P>> | undefined;
  /** Called whenever a registration changes the registry. */
  subscribe(listener: () => void): () => void;
}

interface Entry<P> {
  load: LazyLoader<P>;
  loaded: ComponentType<P> | null;
  pending: Promise<ComponentType<P>> | null;
}

export function createLazyRegistry<K extends string, P>(): LazyRegistry<K, P> {
  const entries = new Map<K, Entry<P>>();
  const listeners = new Set<() => void>();
  const registry: LazyRegistry<K, P> = {
    register(loaders) {
      for (const [name, load] of Object.entries(loaders) as [K, LazyLoader<P> | undefined][]) {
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
