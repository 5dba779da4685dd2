// Where the split view's preview stands against a full render of the document, measured inside
// the page: shared by the browser test (page.evaluate) and the real-window bench (WebDriver
// execute, through `inPage`). Each probe is one self-contained function, as in probes.ts.

/**
 * A generated Markdown document of about `size` characters, numbered so that every block's text is
 * its own: headings, paragraphs of varied length, lists, quotes, tables and code blocks.
 */
export function syncDocument(size: number): string {
  const words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma'.split(' ');
  const parts: string[] = [];
  let length = 0;
  for (let section = 1; length < size; section++) {
    const prose = (n: number) => Array.from({ length: n }, (_, i) => words[(section * 7 + i * 3) % words.length]).join(' ');
    const block = [
      `## Section ${section}`,
      '',
      `Paragraph ${section}a: ${prose(12 + (section * 13) % 70)}.`,
      '',
      `- item ${section} one ${prose(3 + (section % 5))}`,
      `- item ${section} two`,
      '',
      section % 3 === 0 ? `> quote ${section}: ${prose(8 + (section % 20))}\n` : '',
      section % 4 === 1 ? `| head ${section} | b |\n|---|---|\n| ${prose(4)} | ${section} |\n` : '',
      section % 5 === 2 ? `\`\`\`\ncode ${section}\n${'line\n'.repeat(1 + (section % 6))}\`\`\`\n` : '',
      `Paragraph ${section}b: ${prose(5 + (section * 5) % 40)}.`,
      '',
    ]
      .filter((line, i, all) => !(line === '' && all[i - 1] === ''))
      .join('\n');
    parts.push(block);
    length += block.length + 1;
  }
  return parts.join('\n');
}

/** For each run of the preview, its height in a full render; and the full render's height. */
export interface FullLayout {
  runs: number[];
}

/**
 * Walks the preview from top to bottom and reads, for each run, the span of its blocks while it is
 * rendered and the room between it and the next while both are rendered: in a full render every
 * run and every meeting of two runs stands as it does then. Leaves the preview scrolled away from
 * where it was.
 */
export async function fullLayoutProbe(): Promise<FullLayout> {
  const preview = document.getElementById('preview-content')!;
  const heads = Array.from(preview.children).filter((el) => el.hasAttribute('data-run')) as HTMLElement[];
  const end = preview.querySelector(':scope > [data-run-end]') as HTMLElement;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const rendered = (el: HTMLElement | undefined) => !el || !el.classList.contains('preview-pending');
  const top = (el: Element) => el.getBoundingClientRect().top;
  const runs: number[] = [];
  // From run k's head to its first block, as laid out after the run before it.
  let lead = 0;
  for (let k = 0; k < heads.length; k++) {
    const next = k + 1 < heads.length ? heads[k + 1] : end;
    const limit = Date.now() + 60_000;
    // The view straddles the meeting of run k and the next (heads are the same elements while the
    // text stays the same).
    for (;;) {
      const view = preview.getBoundingClientRect();
      preview.scrollTop += top(next) - (view.top + view.height / 2);
      if (rendered(heads[k]) && rendered(heads[k + 1])) break;
      if (Date.now() > limit) throw new Error(`runs ${k} and ${k + 1} were not rendered`);
      await frame();
    }
    const first = heads[k].nextElementSibling;
    const last = next.previousElementSibling;
    if (!first || first === next || !last || last === heads[k]) {
      runs.push(top(next) - top(heads[k]));
      lead = 0;
      continue;
    }
    if (k === 0) lead = top(first) - top(heads[0]);
    const span = last.getBoundingClientRect().bottom - top(first);
    const gap = top(next) - last.getBoundingClientRect().bottom;
    runs.push(lead + span + gap);
    const following = next.nextElementSibling;
    lead = following && next !== end && !following.hasAttribute('data-run') ? top(following) - top(next) : 0;
  }
  return { runs };
}

export interface SyncSample {
  /** How far the preview's view top is from where a full render's would be at the editor's ratio (px). */
  distance: number;
  /** The editor's ratio. */
  ratio: number;
  /** The preview's scroll position and height now (they hold still once it has settled). */
  scrollTop: number;
  scrollHeight: number;
  /** Part of the view shows a box waiting for its run. */
  waiting: boolean;
}

/**
 * Compares the preview with a full render (`layout`, from fullLayoutProbe for the same text): the
 * content at the top of the preview's view, placed in the full render, against the full render's
 * scroll position at the editor's ratio (r × (scroll height − client height)).
 */
export function syncProbe(layout: FullLayout): SyncSample {
  const editing = document.getElementById('editor-textarea')!;
  const editor = (editing.closest('.cm-scroller') as HTMLElement | null) ?? editing;
  const preview = document.getElementById('preview-content')!;
  const ratio = editor.scrollTop / Math.max(1, editor.scrollHeight - editor.clientHeight);
  const heads = Array.from(preview.children).filter((el) => el.hasAttribute('data-run')) as HTMLElement[];
  const end = preview.querySelector(':scope > [data-run-end]') as HTMLElement | null;
  const viewTop = preview.getBoundingClientRect().top + preview.clientTop;
  // The first run starts at the top of the preview's content, whether it stands as a box (below
  // the margin of its first block) or is rendered.
  const contentTop = viewTop - preview.scrollTop + (parseFloat(getComputedStyle(preview).paddingTop) || 0);
  const tops = heads.map((head, k) => (k === 0 ? contentTop : head.getBoundingClientRect().top));
  const endTop = end ? end.getBoundingClientRect().top : viewTop;
  const next = (k: number) => (k + 1 < tops.length ? tops[k + 1] : endTop);
  let fullHeight = preview.scrollHeight;
  for (let k = 0; k < tops.length; k++) fullHeight += layout.runs[k] - (next(k) - tops[k]);
  const target = ratio * (fullHeight - preview.clientHeight);
  // Where the content at the view's top stands in the full render.
  const firstTop = contentTop - viewTop + preview.scrollTop;
  let shown = preview.scrollTop;
  let full = firstTop;
  for (let k = 0; k < tops.length; k++) {
    if (viewTop < tops[k]) break;
    shown = full + (viewTop - tops[k]);
    full += layout.runs[k];
    if (viewTop >= next(k)) shown = full + (viewTop - next(k));
  }
  const viewBottom = viewTop + preview.clientHeight;
  const waiting = heads.some((head) => {
    if (!head.classList.contains('preview-pending')) return false;
    const box = head.getBoundingClientRect();
    return box.bottom > viewTop && box.top < viewBottom;
  });
  return { distance: shown - target, ratio, scrollTop: preview.scrollTop, scrollHeight: preview.scrollHeight, waiting };
}

/**
 * Watches for `text` in the part of the preview in view, from the next key pressed: once it shows,
 * window.visibleAfterKey holds the milliseconds from the key (-1 when `limitMs` passed first).
 */
export function watchVisibleAfterKey(arg: { text: string; limitMs: number }): void {
  const w = window as unknown as { visibleAfterKey: number | null; visibleWatch?: object };
  const watch = {};
  w.visibleWatch = watch;
  w.visibleAfterKey = null;
  let start: number | null = null;
  const onKey = () => {
    start ??= performance.now();
    document.removeEventListener('keydown', onKey, true);
  };
  document.addEventListener('keydown', onKey, true);
  const visible = () => {
    const preview = document.getElementById('preview-content');
    if (!preview) return false;
    const view = preview.getBoundingClientRect();
    const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.nodeValue?.includes(arg.text)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (box.height > 0 && box.bottom > view.top && box.top < view.bottom) return true;
    }
    return false;
  };
  const check = () => {
    if (w.visibleWatch !== watch) return;
    if (start !== null) {
      const now = performance.now();
      if (visible()) return void (w.visibleAfterKey = now - start);
      if (now - start > arg.limitMs) return void (w.visibleAfterKey = -1);
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

export interface ShownLine {
  from: 'both' | 'editor' | 'preview' | 'none';
  editorLine: string;
  previewBlock: string;
}

/**
 * Puts the editor's caret at the end of a line of text and gives the editor the focus. The line is
 * one that stands whole in the editor's view and whose block stands whole in the preview's view
 * (the one nearest the middle of the editor's view): typing there neither scrolls the editor nor
 * needs the preview to move. A line counts as shown when its first words (past the Markdown marks)
 * stand once in the source and begin a block in the preview's view. When no line is in both views,
 * `otherwise` chooses: the line nearest the middle of the editor's view, or the source line of the
 * block nearest the middle of the preview's view (the editor then scrolls to it as keys come).
 * Gives where the line was taken from ('none' when there was none to take), and the first words of
 * the line in the middle of the editor's view and of the block in the middle of the preview's.
 */
export function caretAtShownLine(otherwise: 'editor' | 'preview'): ShownLine {
  type EditorView = {
    state: { doc: { toString(): string; sliceString(from: number, to: number): string } };
    scrollDOM: HTMLElement;
    documentTop: number;
    lineBlockAtHeight(height: number): { from: number; to: number; top: number; bottom: number };
    dispatch(change: { selection: { anchor: number } }): void;
    focus(): void;
  };
  const editing = document.getElementById('editor-textarea') as unknown as { cmTile: { root: { view: EditorView } } };
  const editor = editing.cmTile.root.view;
  const source = editor.state.doc.toString();
  const firstWords = (text: string | null | undefined) =>
    (text ?? '').replace(/^[\s#>|*-]+/, '').split(/\s+/).filter(Boolean).slice(0, 3);
  const byCentre = <T extends { top: number; bottom: number }>(items: T[], view: DOMRect) => {
    const centre = (view.top + view.bottom) / 2;
    const away = (item: T) => Math.abs((item.top + item.bottom) / 2 - centre);
    return items.filter((item) => item.top >= view.top && item.bottom <= view.bottom).sort((a, b) => away(a) - away(b));
  };
  // Where the words begin in the source, when they stand there once.
  const once = (words: string[]) => {
    if (!words.length) return -1;
    const escaped = words.map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
    const pattern = new RegExp(`(?<!\\S)${escaped.join('\\s+')}(?!\\S)`, 'g');
    const found = [...source.matchAll(pattern)];
    return found.length === 1 ? found[0].index : -1;
  };
  const frame = editor.scrollDOM.getBoundingClientRect();
  const lines: Array<{ to: number; top: number; bottom: number; words: string[] }> = [];
  for (let y = frame.top - editor.documentTop; y < frame.bottom - editor.documentTop; ) {
    const line = editor.lineBlockAtHeight(y);
    const words = firstWords(editor.state.doc.sliceString(line.from, line.to));
    const top = line.top + editor.documentTop;
    if (words.length) lines.push({ to: line.to, top, bottom: top + line.bottom - line.top, words });
    y = Math.max(y + 1, line.bottom + 0.5);
  }
  const preview = document.getElementById('preview-content')!;
  const blocks = Array.from(preview.querySelectorAll('p, li, h1, h2, h3, h4, th, td')).map((block) => {
    const box = block.getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, words: firstWords(block.textContent) };
  });
  const inEditor = byCentre(lines, frame);
  const inPreview = byCentre(blocks, preview.getBoundingClientRect());
  const shown = new Set(inPreview.map((block) => block.words.join(' ')));
  const middles = { editorLine: inEditor[0]?.words.join(' ') ?? '', previewBlock: inPreview[0]?.words.join(' ') ?? '' };
  const put = (at: number, from: ShownLine['from']) => {
    editor.focus();
    editor.dispatch({ selection: { anchor: at } });
    return { from, ...middles };
  };
  const both = inEditor.find((line) => shown.has(line.words.join(' ')) && once(line.words) >= 0);
  if (both) return put(both.to, 'both');
  if (otherwise === 'editor') return inEditor.length ? put(inEditor[0].to, 'editor') : { from: 'none', ...middles };
  for (const block of inPreview) {
    const at = once(block.words);
    if (at < 0) continue;
    const end = source.indexOf('\n', at);
    return put(end < 0 ? source.length : end, 'preview');
  }
  return { from: 'none', ...middles };
}
