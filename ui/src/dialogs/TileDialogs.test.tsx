import { fireEvent, render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestRoot, type AppStore, type DialogProps } from '../app';
import { INSERTS, type InsertId } from './inserts.generated';
import { dateStamp, localDay, utcDay } from './stamps';
import { storeWithEditor } from './testStore';
import {
  FootnotesModal,
  FormattingModal,
  IconsModal,
  ImagesModal,
  InsertModal,
  MermaidModal,
  SymbolsModal,
  TablesModal,
  UmlModal,
} from './TileDialogs';

type Dialog = ComponentType<DialogProps<never>>;

function show(Component: Dialog, store: AppStore) {
  const close = vi.fn();
  const view = render(
    <TestRoot store={store}>
      <Component payload={undefined as never} close={close} />
    </TestRoot>,
  );
  const tiles = () => Array.from(view.container.ownerDocument.querySelectorAll<HTMLElement>('.tile-dialog-tile, .symbols-tile, .icons-tile'));
  return { view, close, tiles };
}

/** Clicks tile `index` with the caret between "abc" and "def"; returns the text and caret after. */
function clickTile(Component: Dialog, index: number, start = 3, end = start) {
  const store = storeWithEditor('abcdef', start, end);
  const { close, tiles, view } = show(Component, store);
  fireEvent.click(tiles()[index]);
  const out = { text: store.getState().text, caret: store.caret(), closed: close.mock.calls.length, store };
  view.unmount();
  return out;
}

const TEXT_DIALOGS: Array<[string, Dialog, Array<InsertId | null>]> = [
  ['Insert', InsertModal as Dialog, [null, 'link', 'checklist', null, null, null, null, null,
    'linkTitle', 'linkReference', 'linkAuto', 'linkEmail', 'linkPhone', 'linkInternal', 'linkDownload', 'linkMarkdownImage']],
  ['Images', ImagesModal as Dialog, ['image', 'imageLink', 'imageFigure', 'imageLinkTitled']],
  ['Tables', TablesModal as Dialog, ['table2x2', 'table3x3', 'tableTaskList', 'tableComparison', 'tableRoadmap', 'tablePremium']],
  ['Footnotes', FootnotesModal as Dialog, ['footnoteSimple', 'footnoteMultiple', 'footnoteNumbered', 'footnoteAcademic']],
  ['Mermaid', MermaidModal as Dialog, ['mermaidJourney', 'mermaidFlowchart', 'mermaidGantt', 'mermaidGraphLR', 'mermaidErDiagram',
    'mermaidTimeline', 'mermaidGitGraph', 'mermaidClassDiagram', 'mermaidBlock']],
  ['UML', UmlModal as Dialog, ['umlClass', 'umlSequence', 'umlUseCase', 'umlActivity', 'umlComponent', 'umlState',
    'umlProcessElimination', 'umlDbReplication', 'umlLlmTraining']],
];

afterEach(() => vi.useRealTimers());

describe('tile dialogs', () => {
  it.each(TEXT_DIALOGS)('%s: each tile inserts its text at the caret, caret after it, and closes', (_, Component, ids) => {
    const { tiles, view } = show(Component, storeWithEditor('', 0));
    expect(tiles()).toHaveLength(ids.length);
    view.unmount();
    ids.forEach((id, index) => {
      if (!id) return;
      const out = clickTile(Component, index);
      expect(out.text).toBe(`abc${INSERTS[id]}def`);
      expect(out.caret).toBe(3 + INSERTS[id].length);
      expect(out.closed).toBe(1);
    });
  });

  it('the GraphTD example advances the caret by 437 and replaces a selection', () => {
    const out = clickTile(MermaidModal as Dialog, 3, 1, 2);
    expect(out.text).toBe(`a${INSERTS.mermaidGraphLR}cdef`);
    expect(out.caret).toBe(1 + 437);
  });

  it.each([
    [0, 0, 3, '# abcdef'], // heading on the cached selection "abc"
    [5, 0, 3, '###### abcdef'],
    [6, 3, 3, 'abc**Bold Text**def'],
    [7, 0, 3, '*abc*def'],
    [8, 3, 3, 'abc~~Strike Text~~def'],
    [9, 3, 3, 'abc`Code Example!`def'],
    [10, 3, 3, 'abc```\nBlock Code Example!\n```def'],
    [11, 3, 3, 'abc  def\n'],
  ])('Formatting tile %i on [%i, %i) gives %j', (index, start, end, expected) => {
    expect(clickTile(FormattingModal as Dialog, index, start, end).text).toBe(expected);
  });

  it('Clear Text switches the plain preview and leaves the text', () => {
    const out = clickTile(FormattingModal as Dialog, 12);
    expect(out.text).toBe('abcdef');
    expect(out.store.getState().plainTextPreview).toBe(true);
  });

  it.each([
    [3, 'abc- - -def'],
    [4, 'abc> Indent 1def'],
    [5, 'abc>> Indent 2def'],
    [6, 'abc- List 1def'],
    [7, 'abc- - List 2def'],
  ])('Insert tile %i runs its inserter: %j', (index, expected) => {
    expect(clickTile(InsertModal as Dialog, index).text).toBe(expected);
  });

  it('the Checklist tile replaces the selection and leaves the caret after the second line break', () => {
    const out = clickTile(InsertModal as Dialog, 2, 0, 3);
    expect(out.text).toBe('- [ ] This item is unchecked\n- [X] This item is checked\ndef');
    expect(out.caret).toBe(INSERTS.checklist.length);
  });

  it('the Date tile writes the stamp of the click', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 12, 11, 32, 26));
    expect(clickTile(InsertModal as Dialog, 0).text).toBe('abcSat Dec 12 11:32:26 AM GMT 2026def');
  });

  it('date stamps are built from parts: midnight and noon, padding, local and UTC days', () => {
    expect(dateStamp(new Date(2027, 0, 3, 0, 5, 9))).toBe('Sun Jan 03 12:05:09 AM GMT 2027');
    expect(dateStamp(new Date(2027, 6, 4, 12, 0, 0))).toBe('Sun Jul 04 12:00:00 PM GMT 2027');
    expect(dateStamp(new Date(2027, 6, 4, 23, 59, 59))).toBe('Sun Jul 04 11:59:59 PM GMT 2027');
    expect(localDay(new Date(2026, 2, 7, 0, 30))).toBe('2026-03-07');
    expect(utcDay(new Date(Date.UTC(2026, 2, 6, 23, 30)))).toBe('2026-03-06');
  });

  it('Symbols: 40 one-character tiles; the ratio sign inserts one unit', () => {
    const { tiles, view } = show(SymbolsModal as Dialog, storeWithEditor('', 0));
    expect(tiles().map((t) => t.textContent).join('')).toBe('∆∇∑√∞№∠⋀⋁∴∵∶∷∸∹⊢⊣⊤⊥©←↑→↓↔↕↖↗↘↙⇄⇅⇆⇈⇉⇊⇐⇑⇒⇓');
    view.unmount();
    const out = clickTile(SymbolsModal as Dialog, 11);
    expect(out).toMatchObject({ text: 'abc\u2236def', caret: 4, closed: 1 });
  });

  it('Icons: 24 tiles with captions; the warning tile inserts its emoji, not the glyph', () => {
    const { tiles, view } = show(IconsModal as Dialog, storeWithEditor('', 0));
    expect(tiles()).toHaveLength(24);
    expect(tiles()[20].getAttribute('title')).toBe('icons.labels.thumbs_up');
    view.unmount();
    expect(clickTile(IconsModal as Dialog, 2)).toMatchObject({ text: 'abc\u26a0\ufe0fdef', caret: 5 });
    expect(clickTile(IconsModal as Dialog, 14)).toMatchObject({ text: 'abc\u{1F534}def', caret: 5 });
  });

  it('in preview-only view every kind of tile closes the dialog and changes nothing', () => {
    for (const [Component, index] of [[TablesModal, 0], [MermaidModal, 0], [FormattingModal, 6], [SymbolsModal, 0]] as const) {
      const store = storeWithEditor('abcdef', 3);
      store.actions.toggleViewMode();
      store.actions.toggleViewMode();
      const { tiles, close, view } = show(Component as Dialog, store);
      fireEvent.click(tiles()[index]);
      expect(store.getState().text).toBe('abcdef');
      expect(close).toHaveBeenCalledTimes(1);
      view.unmount();
    }
  });

  it('the backdrop closes without inserting; a click inside the box does nothing', () => {
    const store = storeWithEditor('abcdef', 3);
    const { close, view } = show(TablesModal as Dialog, store);
    fireEvent.click(view.container.ownerDocument.querySelector('.tables-modal h2')!);
    expect(close).not.toHaveBeenCalled();
    fireEvent.click(view.container.ownerDocument.querySelector('.modal-overlay')!);
    expect(close).toHaveBeenCalledTimes(1);
    expect(store.getState().text).toBe('abcdef');
  });
});
