import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useRef, useState, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { CLOSED_CONFIRM, InlineConfirm } from './InlineConfirm';
import { DialogFocusReturn, ModalFrame, useDialogFrame } from './ModalFrame';

/**
 * An editor, a button that opens a dialog (with a Cancel and a field to hand the focus to), and
 * a dialog stacked on top of it; the editor is where the focus goes back to.
 */
function Page({ upperEscapes = true }: { upperEscapes?: boolean }) {
  const [lower, setLower] = useState(false);
  const [upper, setUpper] = useState(false);
  const [panel, setPanel] = useState(false);
  return (
    <DialogFocusReturn.Provider value={() => document.getElementById('editor')?.focus()}>
      <textarea id="editor" aria-label="editor" />
      <button type="button" onClick={() => setLower(true)}>
        open
      </button>
      {panel && <input aria-label="panel field" autoFocus />}
      {lower && (
        <ModalFrame onClose={() => setLower(false)} label="lower">
          <button type="button" onClick={() => setLower(false)}>
            Cancel
          </button>
          <button type="button" onClick={() => (setLower(false), setPanel(true))}>
            to the panel
          </button>
          <button type="button" onClick={() => setUpper(true)}>
            more
          </button>
        </ModalFrame>
      )}
      {upper && (
        <ModalFrame onClose={() => setUpper(false)} closeOnEscape={upperEscapes} label="upper">
          upper <input aria-label="field" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()} />
        </ModalFrame>
      )}
    </DialogFocusReturn.Provider>
  );
}

const escape = (target: Element | Window = window) => act(() => void fireEvent.keyDown(target, { key: 'Escape' }));
/** A press as the user makes it: the button takes the focus, then the click. */
const press = (name: string) =>
  act(() => {
    const button = screen.getByRole('button', { name });
    button.focus();
    fireEvent.click(button);
  });
const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label') ?? document.activeElement?.textContent;

describe('dialog frame, Escape and the focus', () => {
  it.each([
    ['Escape', () => escape()],
    ['Cancel', () => press('Cancel')],
  ])('after %s the editor has the focus, not the button that opened the dialog', async (_how, close) => {
    render(<Page />);
    press('open');
    expect(screen.getByLabelText('lower')).toBeTruthy();
    close();
    expect(screen.queryByLabelText('lower')).toBeNull();
    await waitFor(() => expect(focused()).toBe('editor'));
  });

  it('a dialog that opened before its button took the focus (on the press) gives it to the editor too', async () => {
    render(<Page />);
    act(() => {
      screen.getByLabelText('editor').focus();
      fireEvent.click(screen.getByRole('button', { name: 'open' }));
    });
    act(() => screen.getByRole('button', { name: 'open' }).focus());
    escape();
    await waitFor(() => expect(focused()).toBe('editor'));
  });

  it('Escape closes the topmost dialog per press; the focus goes back once the last has gone', async () => {
    render(<Page />);
    press('open');
    press('more');
    escape();
    expect(screen.queryByLabelText('upper')).toBeNull();
    expect(screen.getByLabelText('lower')).toBeTruthy();
    await Promise.resolve();
    expect(focused()).not.toBe('editor');
    escape();
    expect(screen.queryByLabelText('lower')).toBeNull();
    await waitFor(() => expect(focused()).toBe('editor'));
  });

  it('focus that the closing gave to something else stays there', async () => {
    render(<Page />);
    press('open');
    press('to the panel');
    await Promise.resolve();
    expect(focused()).toBe('panel field');
  });

  it('a dialog that does not close on Escape keeps it from those below; one that handles Escape itself keeps it', () => {
    const { unmount } = render(<Page upperEscapes={false} />);
    press('open');
    press('more');
    escape();
    expect(screen.getByLabelText('upper')).toBeTruthy();
    expect(screen.getByLabelText('lower')).toBeTruthy();
    unmount();
    render(<Page />);
    press('open');
    press('more');
    escape(screen.getByLabelText('field'));
    expect(screen.getByLabelText('upper')).toBeTruthy();
  });
});

describe('the open dialog has the keyboard', () => {
  const question = { isOpen: true, title: 'Delete?', message: 'Sure?', onConfirm: () => {}, onCancel: () => {} };
  const request = { ...CLOSED_CONFIRM, open: true, title: 'File changed on disk', message: 'Overwrite?' };
  it.each<[string, ReactNode, string]>([
    ['its first field', <ModalFrame key="f" onClose={() => {}} label="d"><button type="button">Help</button><input aria-label="name" /><input aria-label="second" /></ModalFrame>, 'name'],
    ['its safe button when it has no field', <ModalFrame key="s" onClose={() => {}} label="d"><button type="button">Go</button><button type="button" className="modal-button cancel-button">Close</button></ModalFrame>, 'Close'],
    ['Cancel, in a question', <ConfirmDialog key="q" {...question} />, 'Cancel'],
    ['Cancel, in the inline question', <InlineConfirm key="i" request={request} onClose={() => {}} />, 'Cancel'],
    ['the panel itself when nothing else is safe', <ModalFrame key="p" onClose={() => {}} label="bare"><button type="button">Go</button></ModalFrame>, 'bare'],
  ])('takes the focus from the editor as it opens: %s', (_what, dialog, expected) => {
    function Opened() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <textarea aria-label="editor" onKeyDown={() => setOpen(true)} />
          {open && dialog}
        </>
      );
    }
    render(<Opened />);
    const editor = screen.getByLabelText('editor');
    act(() => editor.focus());
    act(() => void fireEvent.keyDown(editor, { key: 'F2' }));
    expect(focused()).toBe(expected);
  });

  it('Tab and Shift+Tab go round its controls; the page behind, not the notices, is inert until it closes', async () => {
    render(
      <>
        <Page />
        <div className="toast-container" data-live-over-dialogs="">
          <button type="button">notice</button>
        </div>
      </>,
    );
    press('open');
    const editor = screen.getByLabelText('editor');
    expect(editor.closest('[inert]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'open' }).closest('[inert]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'notice' }).closest('[inert]')).toBeNull();
    const tab = (shiftKey = false) => act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey }));
    act(() => screen.getByRole('button', { name: 'more' }).focus());
    tab();
    expect(focused()).toBe('Cancel');
    tab(true);
    expect(focused()).toBe('more');
    // The focus outside (a click on a notice) comes back with Tab.
    act(() => screen.getByRole('button', { name: 'notice' }).focus());
    tab();
    expect(focused()).toBe('Cancel');

    // A dialog opened by a button of this one has it all; as it goes, the button has the focus again.
    press('more');
    expect(focused()).toBe('field');
    expect(screen.getByRole('button', { name: 'more' }).closest('[inert]')).not.toBeNull();
    tab();
    expect(focused()).toBe('field');
    escape();
    await waitFor(() => expect(focused()).toBe('more'));
    expect(screen.getByRole('button', { name: 'more' }).closest('[inert]')).toBeNull();
    expect(editor.closest('[inert]')).not.toBeNull();
    escape();
    await waitFor(() => expect(focused()).toBe('editor'));
    expect(document.querySelector('[inert]')).toBeNull();
  });

  it('a companion of the dialog stays live and shares its Tab round; the rest of the page is inert', async () => {
    // A layer whose companion is a side panel drawn above it, mounted before or after the layer.
    function Layer() {
      const box = useRef<HTMLDivElement>(null);
      useDialogFrame(box, () => {}, false, () => [...document.querySelectorAll<HTMLElement>('.side')]);
      return (
        <div className="layer">
          <div ref={box}>
            <button type="button">Cancel</button>
          </div>
        </div>
      );
    }
    function Shell({ sideFirst }: { sideFirst: boolean }) {
      const [side, setSide] = useState(sideFirst);
      return (
        <div className="shell">
          <textarea aria-label="editor" />
          <button type="button" onClick={() => setSide(true)}>
            show side
          </button>
          <Layer />
          {side && (
            <section className="side">
              <div>
                <button type="button">Cancel Scan</button>
                <button type="button">Close side</button>
              </div>
            </section>
          )}
        </div>
      );
    }
    for (const sideFirst of [true, false]) {
      const { unmount } = render(<Shell sideFirst={sideFirst} />);
      if (!sideFirst) {
        // Pressed as the page would be: the button is inert, so the panel appears by its own doing.
        act(() => screen.getByRole('button', { name: 'show side' }).click());
      }
      await waitFor(() => expect(screen.getByRole('button', { name: 'Cancel Scan' }).closest('[inert]')).toBeNull());
      expect(screen.getByLabelText('editor').closest('[inert]')).not.toBeNull();
      expect(screen.getByRole('button', { name: 'show side' }).closest('[inert]')).not.toBeNull();
      const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      screen.getByRole('button', { name: 'Cancel Scan' }).dispatchEvent(down);
      expect(down.defaultPrevented).toBe(false);
      const tab = (shiftKey = false) => act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey }));
      act(() => screen.getByRole('button', { name: 'Close side' }).focus());
      tab();
      expect(focused()).toBe('Cancel');
      tab(true);
      expect(focused()).toBe('Close side');
      unmount();
      expect(document.querySelector('[inert]')).toBeNull();
    }
  });
});
