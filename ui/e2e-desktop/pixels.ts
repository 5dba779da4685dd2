// Colours as the screen shows them: a decoder for the window's screenshots (8-bit PNG, not
// interlaced) and the contrast of what is drawn inside a box.
import zlib from 'node:zlib';

export interface Picture {
  width: number;
  height: number;
  /** RGBA, row by row. */
  rgba: Uint8Array;
}

export function decodePng(png: Buffer): Picture {
  if (png.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const data: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour] ?? 0;
      if (depth !== 8 || !channels || interlace) throw new Error(`unsupported PNG (depth ${depth}, colour ${colour}, interlace ${interlace})`);
    } else if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? rows[(y - 1) * stride + i - channels] : 0;
      let value = line[i];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + i] = value & 255;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p++) {
    rgba.set(rows.subarray(p * channels, p * channels + 3), p * 4);
    rgba[p * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

const luminance = (rgb: number[]) => {
  const ch = rgb.map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
};

/** The contrast ratio of two colours given as RGB (0 to 255). */
export const contrastRatio = (a: number[], b: number[]): number => {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
};

export const hex = (rgb: number[]) => '#' + rgb.map((v) => v.toString(16).padStart(2, '0')).join('');

export interface DrawnContrast {
  colour: string;
  background: string;
  ratio: number;
}

type Box = { x: number; y: number; width: number; height: number };

/** How many pixels of each colour (0xRRGGBB) the box holds. */
function colourCounts(picture: Picture, box: Box): Map<number, number> {
  const counts = new Map<number, number>();
  const x0 = Math.max(0, Math.round(box.x));
  const y0 = Math.max(0, Math.round(box.y));
  const x1 = Math.min(picture.width, Math.round(box.x + box.width));
  const y1 = Math.min(picture.height, Math.round(box.y + box.height));
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * picture.width + x) * 4;
      const key = (picture.rgba[i] << 16) | (picture.rgba[i + 1] << 8) | picture.rgba[i + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  return counts;
}

const rgbOf = (key: number) => [key >> 16, (key >> 8) & 255, key & 255];
const mostCommon = (counts: Map<number, number>) => [...counts].reduce((best, entry) => (entry[1] > best[1] ? entry : best))[0];

/** The colour most pixels inside the box have (RGB), null for an empty box. */
export function commonColour(picture: Picture, box: Box): number[] | null {
  const counts = colourCounts(picture, box);
  return counts.size === 0 ? null : rgbOf(mostCommon(counts));
}

/**
 * Inside the box (in the picture's pixels): the background is the colour most pixels have, the
 * foreground the colour, drawn at least twice, that stands out most from it (the full colour of
 * a glyph's stems, not the blend at its edges).
 */
export function drawnContrast(picture: Picture, box: Box): DrawnContrast | null {
  const counts = colourCounts(picture, box);
  if (counts.size === 0) return null;
  const background = mostCommon(counts);
  let best = { key: background, ratio: 1 };
  for (const [key, n] of counts) {
    if (n < 2) continue;
    const ratio = contrastRatio(rgbOf(key), rgbOf(background));
    if (ratio > best.ratio) best = { key, ratio };
  }
  return { colour: hex(rgbOf(best.key)), background: hex(rgbOf(background)), ratio: Math.round(best.ratio * 100) / 100 };
}
