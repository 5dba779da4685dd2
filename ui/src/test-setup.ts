import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Some components load their renderers on demand; on a slow or busy machine that takes more
// than the default second.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => cleanup());

// jsdom lays nothing out: ranges measure as empty, as elements do, so the editing surface's
// measuring finds no sizes instead of failing.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}
