import { describe, expect, it } from 'vitest';
import {
  CAPTURE_SCALE,
  PDF_CHUNK_LIMITS,
  captureTargetFor,
  encryptedUploadName,
  fitsCanvas,
  isExportPasswordLongEnough,
  pageHeightPx,
  pdfChunks,
  pdfPageCount,
  pngFileName,
  pngScale,
} from './targets';

describe('export names and targets', () => {
  it.each([
    ['Report', 'Report.qvlt'],
    ['Report.qvlt', 'Report.qvlt'],
    ['Report.QVLT', 'Report.QVLT'],
    ['notes.md', 'notes.md.qvlt'],
    ['qvlt', 'qvlt.qvlt'],
  ])('encrypted upload %s is stored as %s', (typed, stored) => {
    expect(encryptedUploadName(typed)).toBe(stored);
  });

  it('names the PNG after its base, "rizurazede" by default', () => {
    expect([pngFileName(), pngFileName(''), pngFileName('notes')]).toEqual(['rizurazede.png', 'rizurazede.png', 'notes.png']);
  });

  it('captures the editing pane only in the edit-only view', () => {
    expect(captureTargetFor({ isEditFull: true, isPreviewFull: false })).toBe('editor-textarea');
    expect(captureTargetFor({ isEditFull: false, isPreviewFull: true })).toBe('preview-content');
    expect(captureTargetFor({ isEditFull: false, isPreviewFull: false })).toBe('preview-content');
  });

  it('asks for at least 8 characters, counting an emoji once', () => {
    expect(['', '1234567', '🔑🔑🔑🔑🔑🔑🔑'].map(isExportPasswordLongEnough)).toEqual([false, false, false]);
    expect(['12345678', '🔑🔑🔑🔑🔑🔑🔑🔑', 'pässwörd'].map(isExportPasswordLongEnough)).toEqual([true, true, true]);
  });
});

describe('PNG scale', () => {
  it.each([
    // width, height in CSS pixels -> scale (twice the size, less where the bitmap would be too large)
    [800, 3_000, 2],
    [618, 20_000, 1.63],
    [10_000, 20_000, 1.15],
    [618, 33_000, null],
    [30_000, 30_000, null],
  ])('%d x %d px is drawn at %s', (w, h, scale) => {
    expect(pngScale(w, h)).toBe(scale);
    if (scale) expect(fitsCanvas(Math.floor(w * scale), Math.floor(h * scale))).toBe(true);
  });
});

describe('PDF pages', () => {
  it.each([
    // width, height in CSS pixels -> pages (A4: 297 mm high per 210 mm of width)
    [210, 297, 1],
    [210, 298, 2],
    [210, 594, 2],
    [210, 595, 3],
    [800, 1, 1],
    [800, 0, 1],
    [700, 990, 1],
    [700, 991, 2],
  ])('%d x %d px is %d page(s)', (w, h, pages) => {
    expect(pdfPageCount(w, h)).toBe(pages);
  });

  it('cuts a long element into runs of whole pages that each fit one bitmap and cover it exactly', () => {
    const width = 800;
    const height = 60_000;
    const chunks = pdfChunks(width, height)!;
    const page = pageHeightPx(width);
    expect(chunks.reduce((n, c) => n + c.pages, 0)).toBe(pdfPageCount(width, height));
    let next = 0;
    for (const c of chunks) {
      expect(c.firstPage).toBe(next);
      expect(c.y).toBeCloseTo(c.firstPage * page, 6);
      expect(fitsCanvas(width * CAPTURE_SCALE, Math.ceil(c.height * CAPTURE_SCALE), PDF_CHUNK_LIMITS)).toBe(true);
      next += c.pages;
    }
    const last = chunks[chunks.length - 1];
    expect(last.y + last.height).toBeCloseTo(height, 6);
    expect(chunks.length).toBeGreaterThan(1);
  });

  it('keeps a short document in one bitmap, and refuses an element too wide for any', () => {
    expect(pdfChunks(800, 500)).toEqual([{ firstPage: 0, pages: 1, y: 0, height: 500 }]);
    expect(pdfChunks(20_000, 500)).toBeNull();
  });
});
