import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

afterEach(cleanup);
import { StrongText, splitStrong } from './StrongText';

describe('StrongText', () => {
  it('makes only the <strong> parts bold', () => {
    const { container } = render(<StrongText text="<strong>Sync:</strong> files and <strong>more</strong>." />);
    expect([...container.querySelectorAll('strong')].map((e) => e.textContent)).toEqual(['Sync:', 'more']);
    expect(container.textContent).toBe('Sync: files and more.');
  });

  it('shows any other markup of an imported text as text', () => {
    const vector =
      '<img src=x onerror="window.__hit=1"><strong><script>window.__hit=2</script><b>x</b></strong>' +
      '<strong onclick="x()">y</strong><a href="javascript:alert(1)">z</a>';
    const { container } = render(<StrongText text={vector} />);
    expect(container.querySelectorAll('img, script, b, a, [onclick]')).toHaveLength(0);
    expect(container.querySelectorAll('strong')).toHaveLength(1);
    expect(container.querySelector('strong')!.textContent).toBe('<script>window.__hit=2</script><b>x</b>');
    expect(container.textContent).toContain('<img src=x onerror="window.__hit=1">');
    expect(container.textContent).toContain('<strong onclick="x()">y</strong>');
  });

  it.each([
    ['plain', [{ text: 'plain', strong: false }]],
    ['<strong>open only', [{ text: '<strong>open only', strong: false }]],
    ['a<strong></strong>b', [{ text: 'a', strong: false }, { text: 'b', strong: false }]],
    ['<strong>a</strong><strong>b</strong>', [{ text: 'a', strong: true }, { text: 'b', strong: true }]],
  ])('splits %j', (text, segments) => {
    expect(splitStrong(text)).toEqual(segments);
  });
});
