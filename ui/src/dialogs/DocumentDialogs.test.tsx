import { fireEvent, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createAppStore, ready, registerDialogs, registerIntegrations, TestRoot, type AppStore, type DialogProps } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { ExtraModal, TasksModal, TemplatesModal } from './DocumentDialogs';
import { AutoGanttModal, AutoTableModal, AutoTimelineModal, useGanttForm, useTimelineForm } from './Generators';
import { initialGantt, initialTimeline } from './generators';
import { INSERTS } from './inserts.generated';
import { storeWithEditor } from './testStore';

type Dialog = ComponentType<DialogProps<never>>;

function show(Component: Dialog, store: AppStore = createAppStore()) {
  const close = vi.fn();
  const view = render(
    <TestRoot store={store}>
      <Component payload={undefined as never} close={close} />
    </TestRoot>,
  );
  const tile = (title: string) => screen.getByText(title).closest('button')!;
  return { view, close, tile, store };
}

describe('templates and task lists', () => {
  it('a template replaces the selection with its text and two more line breaks', () => {
    const store = storeWithEditor('abcdef', 1, 5);
    const { tile, close } = show(TemplatesModal as Dialog, store);
    expect(document.querySelectorAll('.templates-tile')).toHaveLength(16);
    fireEvent.click(tile('templates.katex_example'));
    expect(store.getState().text).toBe(`a${INSERTS.katex_example}\n\nf`);
    expect(store.caret()).toBe(1 + INSERTS.katex_example.length + 2);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('a task list inserts its text and two line breaks at the caret', () => {
    const store = storeWithEditor('abc', 3);
    const { tile } = show(TasksModal as Dialog, store);
    expect(screen.getByText('modals.tasks.subtitle')).toHaveClass('task-modal-subtitle');
    expect(document.querySelectorAll('.task-tile')).toHaveLength(9);
    fireEvent.click(tile('templates.tasks.basic'));
    expect(store.getState().text).toBe('abc- [ ] This item is unchecked\n- [x] This item is checked\n\n');
  });
});

describe('Extra dialog', () => {
  it('opens a generator in its place', () => {
    const { tile, store } = show(ExtraModal as Dialog);
    store.actions.openDialog('extra');
    fireEvent.click(tile('auto_generate.gantt'));
    expect(store.getState().openDialog?.kind).toBe('auto-gantt');
  });

  it('an import with no feature behind it says so; a registered action or dialog is used', async () => {
    const { tile, store } = show(ExtraModal as Dialog);
    store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
    fireEvent.click(tile('templates.import_pdf'));
    expect(store.getState().toasts.map((t) => t.message)).toEqual(['templates.import_pdf is not available in this version.']);

    const importDocx = vi.fn();
    registerIntegrations({ 'import-docx': ready(importDocx) });
    fireEvent.click(tile('templates.import_docx'));
    await vi.waitFor(() => expect(importDocx).toHaveBeenCalledWith(store));

    registerDialogs({ ['transfer' as 'about']: () => Promise.resolve({ default: () => null }) });
    store.actions.openDialog('extra');
    fireEvent.click(tile('auto_generate.transfer_md'));
    expect(store.getState().openDialog?.kind).toBe('transfer');
  });
});

describe('generator dialogs', () => {
  it('table: hovering row 3, column 5 shows 5 x 3; a click and Insert append the table to the end', () => {
    const store = createAppStore({ text: 'abc' });
    const { close } = show(AutoTableModal as Dialog, store);
    const insert = screen.getByText('auto_generate.insert').closest('button')!;
    expect(insert).toBeDisabled();
    const cell = document.querySelector('[data-row="3"][data-col="5"]')!;
    fireEvent.mouseEnter(cell);
    expect(document.querySelector('.table-grid-dimensions')).toHaveTextContent('5 x 3');
    expect(document.querySelectorAll('.table-grid-cell.active')).toHaveLength(15);
    fireEvent.click(cell);
    fireEvent.mouseLeave(document.querySelector('.table-grid-container')!);
    fireEvent.change(screen.getByPlaceholderText('Column 2'), { target: { value: 'Owner' } });
    fireEvent.click(insert);
    const lines = store.getState().text.split('\n');
    expect(lines[0]).toBe('abc|Header 1 | Owner | Header 3 | Header 4 | Header 5|');
    expect(lines).toHaveLength(3 + 2 + 1);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('Gantt: a day chosen in the calendar shows in the typed field and counts', () => {
    useGanttForm.setState(initialGantt(), true);
    const store = createAppStore({ text: 'x' });
    show(AutoGanttModal as Dialog, store);
    const calendar = document.querySelector('.start-date-picker') as HTMLInputElement;
    fireEvent.change(calendar, { target: { value: '2026-03-04' } });
    expect(screen.getByLabelText('Start date')).toHaveValue('2026-03-04');
    fireEvent.click(screen.getByText('Generate'));
    expect(store.getState().text).toContain('    Task 1 :task1, 2026-03-04, 3d\n```');
  });

  it('timeline: removing the only event warns; removing then adding edits the right row; entries survive closing', () => {
    useTimelineForm.setState(initialTimeline(new Date(2026, 11, 1)), true);
    const store = createAppStore({ text: 'x' });
    const { view } = show(AutoTimelineModal as Dialog, store);
    fireEvent.click(screen.getByText('Remove Event'));
    expect(store.getState().toasts.map((t) => [t.message, t.type])).toEqual([['You must have at least one event in a timeline', 'warning']]);
    fireEvent.click(screen.getByText('New Event'));
    fireEvent.click(screen.getByText('New Event'));
    fireEvent.click(screen.getAllByText('Remove Event')[1]);
    fireEvent.click(screen.getByText('New Event'));
    const fields = () => screen.getAllByPlaceholderText('Event Description') as HTMLTextAreaElement[];
    fireEvent.change(fields()[2], { target: { value: 'Launch' } });
    expect(fields().map((f) => f.value)).toEqual(['Event Description', 'Event 3', 'Launch']);
    view.unmount();
    show(AutoTimelineModal as Dialog, store);
    fireEvent.click(screen.getByText('Insert Timeline'));
    expect(store.getState().text).toBe("x```mermaid\ntimeline\nsection Q4 '26\n    Dec 26 : Event Description : Event 3 : Launch\n```");
  });
});
