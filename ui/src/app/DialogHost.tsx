// Draws the open dialog from the registry of lazily loaded feature components. A dialog whose
// chunk has arrived is drawn at once; otherwise nothing is shown until it arrives.
import { Component, useEffect, useReducer, type ReactNode } from 'react';
import { useAppActions, useAppState } from './hooks';
import { loadDialog, loadedDialog, onDialogsRegistered, type DialogKind } from './dialogs';
import { createLogger } from './logger';

const log = createLogger('DialogHost');

export function DialogHost() {
  const open = useAppState((s) => s.openDialog);
  const { closeDialog, notify } = useAppActions();
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onDialogsRegistered(refresh), []);

  const kind = open?.kind;
  const Dialog = kind ? loadedDialog(kind) : null;
  useEffect(() => {
    if (!kind || Dialog) return;
    let live = true;
    loadDialog(kind)?.then(
      () => live && refresh(),
      (error: unknown) => {
        log.error(`Failed to load the ${kind} dialog:`, error);
        if (!live) return;
        closeDialog(kind);
        notify('Failed to load this dialog. Please try again.', undefined, 'error');
      },
    );
    return () => {
      live = false;
    };
  }, [kind, Dialog, closeDialog, notify]);

  if (!open || !Dialog) return null;
  return (
    <DialogBoundary key={open.kind} kind={open.kind} onError={() => closeDialog(open.kind)}>
      <Dialog payload={open.payload} close={() => closeDialog(open.kind)} />
    </DialogBoundary>
  );
}

// A dialog that throws while drawing closes instead of taking the whole window down.
class DialogBoundary extends Component<{ kind: DialogKind; onError: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    log.error(`The ${this.props.kind} dialog failed:`, error);
    this.props.onError();
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

