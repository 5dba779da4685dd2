// The root's hosts for lazily loaded feature components: the open dialog, the open side panels,
// the always-mounted pieces and the named slots.
import { Component, useEffect, useReducer, useRef, type ReactNode } from 'react';
import { dialogRegistry } from './dialogs';
import { mountRegistry, panelRegistry, slotRegistry, type SlotName } from './extensions';
import { useAppActions, useAppState } from './hooks';
import type { LazyRegistry } from './lazyRegistry';
import { createLogger } from '../platform';
import type { PanelName } from './state';

const log = createLogger('App', { always: true });

/** Re-renders when the registry gains entries. */
function useRegistry<K extends string, P>(registry: LazyRegistry<K, P>): LazyRegistry<K, P> {
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => registry.subscribe(refresh), [registry]);
  return registry;
}

interface LazyProps<K extends string, P> {
  registry: LazyRegistry<K, P>;
  name: K;
  props: P;
  /** A chunk that fails to load, or a component that throws, ends up here (after being logged). */
  onFailure?: (kind: 'load' | 'render') => void;
}

/** Draws a registered component; nothing while its chunk is on its way or when none is registered. */
function Lazy<K extends string, P extends object>({ registry, name, props, onFailure }: LazyProps<K, P>) {
  useRegistry(registry);
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const failure = useRef(onFailure);
  failure.current = onFailure;
  const View = registry.loaded(name);
  useEffect(() => {
    if (View) return;
    let live = true;
    registry.load(name)?.then(
      () => live && refresh(),
      (error: unknown) => {
        log.error(`Failed to load ${name}:`, error);
        if (live) failure.current?.('load');
      },
    );
    return () => {
      live = false;
    };
  }, [registry, name, View]);
  if (!View) return null;
  return (
    <Boundary key={name} name={name} onError={() => onFailure?.('render')}>
      <View {...props} />
    </Boundary>
  );
}

// A feature component that throws while drawing disappears instead of taking the window down.
class Boundary extends Component<{ name: string; onError: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    log.error(`${this.props.name} failed:`, error);
    this.props.onError();
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

/** The open dialog, drawn from the dialog registry with its payload. */
export function DialogHost() {
  const open = useAppState((s) => s.openDialog);
  const { closeDialog, notify } = useAppActions();
  if (!open) return null;
  const kind = open.kind;
  return (
    <Lazy
      registry={dialogRegistry}
      name={kind}
      props={{ payload: open.payload, close: () => closeDialog(kind) }}
      onFailure={(why) => {
        closeDialog(kind);
        if (why === 'load') notify('safeguards.dialog_load_failed', undefined, 'error');
      }}
    />
  );
}

/** One side panel, drawn while its flag is set. */
export function PanelHost({ name }: { name: PanelName }) {
  const open = useAppState((s) => s.panels[name]);
  const { setPanel, notify } = useAppActions();
  if (!open) return null;
  return (
    <Lazy
      registry={panelRegistry}
      name={name}
      props={{ close: () => setPanel(name, false) }}
      onFailure={(why) => {
        setPanel(name, false);
        if (why === 'load') notify('safeguards.panel_load_failed', undefined, 'error');
      }}
    />
  );
}

/** Every always-mounted piece. */
export function MountHost() {
  const registry = useRegistry(mountRegistry);
  return (
    <>
      {registry.names().map((name) => (
        <Lazy key={name} registry={registry} name={name} props={{}} />
      ))}
    </>
  );
}

/** A named place of the layout; empty until a feature fills it. */
export function Slot({ name }: { name: SlotName }) {
  return <Lazy registry={slotRegistry} name={name} props={{}} />;
}
