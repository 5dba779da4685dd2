// The application state as React sees it: the root's provider and the hooks that read it.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { shallow } from 'zustand/shallow';
import { oncePerFrame } from '../platform';
import type { AppActions, AppState, AppStore } from './state';

const StoreContext = createContext<AppStore | null>(null);

/** Makes a store the application state of everything below it (the root; tests). */
export function AppStateProvider({ store, children }: { store: AppStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

/** The store itself, for reading the newest state inside callbacks (`useAppStore().getState()`). */
export function useAppStore(): AppStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error('The application state is only available below AppStateProvider');
  return store;
}

/**
 * A slice of the application state; the component re-renders only when the slice changes
 * (compared shallowly, so a selector may return a new object or array of the same values).
 */
export function useAppState<T>(selector: (state: AppState) => T): T {
  return useStore(useAppStore(), useShallow(selector));
}

/**
 * A slice of the application state taken at the next animation frame after a change, for views
 * that may follow a frame behind: the changes made within one frame (a burst of keys) cost them
 * one render, after the frame, and none while the change is made. The last state is always taken.
 */
export function useAppStateByFrame<T>(selector: (state: AppState) => T): T {
  const store = useAppStore();
  const select = useRef(selector);
  select.current = selector;
  const [slice, setSlice] = useState(() => selector(store.getState()));
  useEffect(() => {
    const take = () => {
      const next = select.current(store.getState());
      setSlice((before) => (shallow(before, next) ? before : next));
    };
    // A change between the first render and this effect.
    take();
    const frame = oncePerFrame(take);
    const unsubscribe = store.subscribe(frame.request);
    return () => {
      unsubscribe();
      frame.cancel();
    };
  }, [store]);
  return slice;
}

/** The actions; the same object for the life of the store. */
export function useAppActions(): AppActions {
  return useAppStore().actions;
}
