// Checks that run inside the page, shared by the browser tests (page.evaluate) and the desktop
// tests (WebDriver execute, through `inPage`). Each is one self-contained function: no imports,
// no helpers outside its body, since only its source text reaches the page.

/** A WebDriver script body that calls `probe` with the script's first argument. */
export function inPage(probe: (arg: never) => unknown): string {
  return `return (${probe.toString()})(arguments[0]);`;
}

export interface ColourSample {
  text: string;
  font: string;
  /** Pixels drawn with a clear hue: a colour emoji font draws many, a missing glyph none. */
  coloured: number;
  /** Pixels drawn at all. */
  drawn: number;
}

/**
 * Finds the first element of the preview whose own text holds `glyph`, and draws the glyph on a
 * canvas with that element's computed font, as the page itself draws it.
 */
export function emojiColourProbe(glyph: string): ColourSample | null {
  const preview = document.getElementById('preview-content');
  if (!preview) return null;
  const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
  let host: Element | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeValue?.includes(glyph)) {
      host = node.parentElement;
      break;
    }
  }
  if (!host) return null;
  const style = getComputedStyle(host);
  const font = `48px ${style.fontFamily}`;
  const canvas = document.createElement('canvas');
  canvas.width = 96;
  canvas.height = 96;
  const ctx = canvas.getContext('2d')!;
  ctx.font = font;
  ctx.textBaseline = 'middle';
  ctx.fillStyle = '#000000';
  ctx.fillText(glyph, 8, 48);
  const data = ctx.getImageData(0, 0, 96, 96).data;
  let coloured = 0;
  let drawn = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] < 64) continue;
    drawn++;
    const hi = Math.max(data[i], data[i + 1], data[i + 2]);
    const lo = Math.min(data[i], data[i + 1], data[i + 2]);
    if (hi - lo > 60) coloured++;
  }
  return { text: host.textContent ?? '', font, coloured, drawn };
}

export interface ContrastPair {
  /** Where the text sits: a short selector path of its element. */
  where: string;
  text: string;
  colour: string;
  background: string;
  ratio: number;
}

/**
 * Every piece of visible text inside the elements matching `scope` (outside `skip`), with its
 * computed colour and the colour behind it, composed from the backgrounds of the element and its
 * ancestors; a gradient counts as each of its colour stops, and the worst pair is kept. Opacity of
 * the text's ancestors fades the text into what lies behind it.
 *
 * With `focusRing`, instead: the outline of the control that has the focus against what surrounds
 * it (what lies behind the control, or the control itself for an outline drawn inside it); a
 * control without a drawn outline counts as contrast 0. Nothing when the focus is on no control.
 */
export function contrastProbe(arg: { scope: string; skip: string; focusRing?: boolean }): ContrastPair[] {
  type RGBA = [number, number, number, number];
  const parse = (css: string): RGBA[] => {
    const out: RGBA[] = [];
    const re = /rgba?\(([^)]+)\)|color\(srgb ([^)]+)\)/g;
    for (let m = re.exec(css); m; m = re.exec(css)) {
      if (m[1]) {
        const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
        out.push([p[0], p[1], p[2], p.length > 3 ? p[3] : 1]);
      } else {
        const p = m[2].split(/[ /]+/).filter(Boolean).map(Number);
        out.push([p[0] * 255, p[1] * 255, p[2] * 255, p.length > 3 ? p[3] : 1]);
      }
    }
    return out;
  };
  const over = (top: RGBA, below: RGBA): RGBA => {
    const a = top[3];
    return [
      top[0] * a + below[0] * (1 - a),
      top[1] * a + below[1] * (1 - a),
      top[2] * a + below[2] * (1 - a),
      1,
    ];
  };
  const luminance = (c: RGBA) => {
    const ch = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const ratioOf = (a: RGBA, b: RGBA) => {
    const la = luminance(a);
    const lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  const show = (c: RGBA) => `rgb(${c.slice(0, 3).map((v) => Math.round(v)).join(', ')})`;
  const path = (el: Element) => {
    const parts: string[] = [];
    for (let e: Element | null = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      const cls = typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '';
      parts.unshift(e.tagName.toLowerCase() + cls);
    }
    return parts.join(' > ');
  };

  // The backgrounds behind an element: each candidate is one choice of gradient stops, composed
  // from the nearest opaque layer (or the white canvas) up to the element.
  const backgroundsBehind = (el: Element): { colours: RGBA[]; fade: number } => {
    const layers: RGBA[][] = [];
    let fade = 1;
    let opaque = false;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      const own: RGBA[] = [];
      const image = s.backgroundImage;
      if (image && image !== 'none' && /gradient/.test(image)) own.push(...parse(image));
      const colour = parse(s.backgroundColor)[0];
      if (own.length === 0 && colour && colour[3] > 0) own.push(colour);
      if (own.length > 0) {
        layers.push(own);
        if (own.every((c) => c[3] >= 0.999)) {
          opaque = true;
          break;
        }
      }
      if (layers.length === 0) fade *= Number(s.opacity);
    }
    let candidates: RGBA[] = [opaque ? [0, 0, 0, 0] : [255, 255, 255, 1]];
    for (let i = layers.length - 1; i >= 0; i--) {
      const next: RGBA[] = [];
      for (const below of candidates) for (const top of layers[i]) next.push(below[3] === 0 ? top : over(top, below));
      candidates = next.slice(0, 16);
    }
    return { colours: candidates, fade };
  };

  if (arg.focusRing) {
    const el = document.activeElement;
    if (!el?.matches('button, a[href], input, select, textarea')) return [];
    const s = getComputedStyle(el);
    const width = parseFloat(s.outlineWidth) || 0;
    const label = (el.textContent || el.getAttribute('title') || el.tagName).trim().slice(0, 40);
    if (s.outlineStyle === 'none' || width < 1) return [{ where: path(el), text: label, colour: 'none', background: '', ratio: 0 }];
    const ring = parse(s.outlineColor)[0];
    const around = parseFloat(s.outlineOffset) + width <= 0 ? el : el.parentElement!;
    let worst: ContrastPair | null = null;
    for (const bg of backgroundsBehind(around).colours) {
      const colour = over(ring, bg);
      const ratio = ratioOf(colour, bg);
      if (!worst || ratio < worst.ratio) worst = { where: path(el), text: label, colour: show(colour), background: show(bg), ratio };
    }
    return [{ ...worst!, ratio: Math.round(worst!.ratio * 100) / 100 }];
  }

  const skip = arg.skip ? Array.from(document.querySelectorAll(arg.skip)) : [];
  const pairs: ContrastPair[] = [];
  const seen = new Set<Element>();
  for (const root of Array.from(document.querySelectorAll(arg.scope))) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || seen.has(el) || !node.nodeValue?.trim()) continue;
      if (skip.some((s) => s.contains(el))) continue;
      seen.add(el);
      const s = getComputedStyle(el);
      const box = el.getBoundingClientRect();
      if (s.visibility !== 'visible' || box.width === 0 || box.height === 0) continue;
      let hidden = false;
      for (let e: Element | null = el; e; e = e.parentElement) if (getComputedStyle(e).opacity === '0') hidden = true;
      if (hidden) continue;
      const fg = parse(s.color)[0];
      const behind = backgroundsBehind(el);
      let worst: ContrastPair | null = null;
      for (const bg of behind.colours) {
        const text = over([fg[0], fg[1], fg[2], fg[3] * behind.fade], bg);
        const ratio = ratioOf(text, bg);
        if (!worst || ratio < worst.ratio) {
          worst = { where: path(el), text: node.nodeValue.trim().slice(0, 40), colour: show(text), background: show(bg), ratio };
        }
      }
      if (worst) pairs.push({ ...worst, ratio: Math.round(worst.ratio * 100) / 100 });
    }
  }
  return pairs;
}

/**
 * Every text of the diagrams inside `scope` (SVG text, and labels drawn as markup inside a
 * diagram) with its colour (an SVG text's fill) and the fill of the shape drawn beneath its
 * centre, or, over no shape, the page colour behind the diagram. Translucent fills are composed
 * over what lies below them.
 */
export function diagramContrastProbe(arg: { scope: string }): ContrastPair[] {
  type RGBA = [number, number, number, number];
  const parse = (css: string): RGBA | null => {
    const m = /rgba?\(([^)]+)\)/.exec(css);
    if (!m) return null;
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top: RGBA, below: RGBA): RGBA => [
    top[0] * top[3] + below[0] * (1 - top[3]),
    top[1] * top[3] + below[1] * (1 - top[3]),
    top[2] * top[3] + below[2] * (1 - top[3]),
    1,
  ];
  const luminance = (c: RGBA) => {
    const ch = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const ratioOf = (a: RGBA, b: RGBA) => {
    const la = luminance(a);
    const lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  const show = (c: RGBA) => `rgb(${c.slice(0, 3).map((v) => Math.round(v)).join(', ')})`;
  const pageBehind = (el: Element): RGBA => {
    const layers: RGBA[] = [];
    for (let e: Element | null = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c[3] > 0) {
        layers.push(c);
        if (c[3] >= 0.999) break;
      }
    }
    return layers.reduceRight<RGBA>((below, top) => over(top, below), [255, 255, 255, 1]);
  };
  const SHAPES = new Set(['rect', 'path', 'polygon', 'circle', 'ellipse']);
  const pairs: ContrastPair[] = [];
  for (const svg of Array.from(document.querySelectorAll(`${arg.scope} svg`))) {
    const base = pageBehind(svg.parentElement ?? svg);
    const seen = new Set<Element>();
    const walker = document.createTreeWalker(svg, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || seen.has(el) || !node.nodeValue?.trim()) continue;
      seen.add(el);
      const box = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      if (box.width === 0 || box.height === 0 || s.visibility !== 'visible' || s.display === 'none') continue;
      const isSvgText = el instanceof SVGElement;
      const fg = parse(isSvgText ? s.fill : s.color);
      if (!fg) continue;
      // The shapes beneath the text's centre, topmost first; the text's own ancestors are not shapes.
      const stack = document.elementsFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      const below: RGBA[] = [];
      for (const e of stack) {
        if (e === el || e.contains(el) || el.contains(e) || !svg.contains(e)) continue;
        if (!SHAPES.has(e.tagName.toLowerCase())) continue;
        const f = parse(getComputedStyle(e).fill);
        if (!f) continue;
        const alpha = f[3] * Number(getComputedStyle(e).fillOpacity || 1);
        if (alpha > 0) below.push([f[0], f[1], f[2], alpha]);
        if (alpha >= 0.999) break;
      }
      // A label of markup may have a background of its own.
      let bg = below.reduceRight<RGBA>((acc, top) => over(top, acc), base);
      if (!isSvgText) {
        const own: RGBA[] = [];
        for (let e: Element | null = el; e && e !== svg; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c && c[3] > 0) own.push(c);
        }
        bg = own.reduceRight<RGBA>((acc, top) => over(top, acc), bg);
      }
      const text = over(fg, bg);
      pairs.push({
        where: `${svg.getAttribute('aria-roledescription') ?? 'svg'} ${el.tagName.toLowerCase()}.${el.getAttribute('class') ?? ''}`,
        text: node.nodeValue.trim().slice(0, 40),
        colour: show(text),
        background: show(bg),
        ratio: Math.round(ratioOf(text, bg) * 100) / 100,
      });
    }
  }
  return pairs;
}

/**
 * The entries of every option list inside `scope`: each option's colour on its own background, as
 * the open list draws it (a translucent background over the list's white).
 */
export function optionContrastProbe(arg: { scope: string }): ContrastPair[] {
  type RGBA = [number, number, number, number];
  const parse = (css: string): RGBA => {
    const m = /rgba?\(([^)]+)\)/.exec(css);
    const p = m ? m[1].split(/[ ,/]+/).filter(Boolean).map(Number) : [0, 0, 0, 0];
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top: RGBA, below: RGBA): RGBA => [
    top[0] * top[3] + below[0] * (1 - top[3]),
    top[1] * top[3] + below[1] * (1 - top[3]),
    top[2] * top[3] + below[2] * (1 - top[3]),
    1,
  ];
  const luminance = (c: RGBA) => {
    const ch = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const show = (c: RGBA) => `rgb(${c.slice(0, 3).map((v) => Math.round(v)).join(', ')})`;
  const pairs: ContrastPair[] = [];
  for (const option of Array.from(document.querySelectorAll(`${arg.scope} select option`))) {
    const s = getComputedStyle(option);
    const bg = over(parse(s.backgroundColor), [255, 255, 255, 1]);
    const fg = over(parse(s.color), bg);
    const [la, lb] = [luminance(fg), luminance(bg)];
    const ratio = (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
    pairs.push({ where: `option of ${option.parentElement?.getAttribute('aria-label') ?? 'select'}`, text: option.textContent?.trim() ?? '', colour: show(fg), background: show(bg), ratio: Math.round(ratio * 100) / 100 });
  }
  return pairs;
}

export interface ShownBox {
  /** Where it sits: a short selector path of its element. */
  where: string;
  text: string;
  /** The boxes (CSS pixels of the viewport) in which it is drawn and nothing else is in front. */
  rects: { x: number; y: number; width: number; height: number }[];
}

/**
 * What a reader has to make out inside the elements matching `scope`, for a measurement from the
 * screen's pixels: each line of visible text (links and button captions included) and each form
 * field, choice list and text area that shows a value or a placeholder (its inside, without its
 * border). Disabled controls are left out, and so is anything another element covers.
 */
export function shownBoxesProbe(arg: { scope: string }): ShownBox[] {
  const path = (el: Element) => {
    const parts: string[] = [];
    for (let e: Element | null = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      const cls = typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '';
      parts.unshift(e.tagName.toLowerCase() + cls);
    }
    return parts.join(' > ');
  };
  const inView = (el: Element, r: { x: number; y: number; width: number; height: number }) => {
    if (r.width < 2 || r.height < 2 || r.x < 0 || r.y < 0 || r.x + r.width > innerWidth || r.y + r.height > innerHeight) return false;
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return !!top && (top === el || el.contains(top));
  };
  const disabled = (el: Element) => !!el.closest(':disabled, [aria-disabled="true"]');
  const out: ShownBox[] = [];
  for (const root of Array.from(document.querySelectorAll(arg.scope))) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || !node.nodeValue?.trim() || el.closest('select, textarea, option, svg') || disabled(el)) continue;
      if (getComputedStyle(el).visibility !== 'visible') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = Array.from(range.getClientRects())
        .map((r) => ({ x: Math.ceil(r.x), y: Math.ceil(r.y), width: Math.floor(r.width) - 1, height: Math.floor(r.height) - 1 }))
        .filter((r) => inView(el, r));
      if (rects.length) out.push({ where: path(el), text: node.nodeValue.trim().slice(0, 40), rects });
    }
    for (const el of Array.from(root.querySelectorAll('input, select, textarea'))) {
      const field = el as HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;
      if (disabled(field) || /^(hidden|checkbox|radio|range|color|file)$/.test((field as HTMLInputElement).type ?? '')) continue;
      const shown =
        field instanceof HTMLSelectElement ? (field.selectedOptions[0]?.text ?? '') : field.value || (field as HTMLInputElement).placeholder || '';
      if (!shown.trim()) continue;
      // Inside the border and any frame the engine draws of its own, left of a choice list's arrow.
      const s = getComputedStyle(field);
      const b = field.getBoundingClientRect();
      const left = parseFloat(s.borderLeftWidth) + 3;
      const top = parseFloat(s.borderTopWidth) + 3;
      const right = parseFloat(s.borderRightWidth) + (field instanceof HTMLSelectElement && !field.multiple ? 28 : 3);
      const r = {
        x: Math.ceil(b.x + left),
        y: Math.ceil(b.y + top),
        width: Math.floor(b.width - left - right),
        height: Math.floor(b.height - top - parseFloat(s.borderBottomWidth) - 3),
      };
      if (inView(field, r)) out.push({ where: path(field), text: shown.trim().slice(0, 40), rects: [r] });
    }
  }
  return out;
}
