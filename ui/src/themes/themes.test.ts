import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkThemeImport, nameFromCssFile, unsafeThemeCss } from './themeCss';
import { applyStoredTheme, applyTheme, getCustomThemes, handleThemeImport, CUSTOM_THEMES_KEY, THEME_CUSTOM_KEY, THEME_KEY } from './themes';
import { compareVersions, checkForUpdate, fetchLatestRelease, resetUpdateCheckForTests } from './updates';

const sheet = () => document.querySelector('link[data-theme]')?.getAttribute('href') ?? document.getElementById('custom-theme-style')?.textContent;

beforeEach(() => {
  localStorage.clear();
  document.head.innerHTML = '';
});

describe('stored theme', () => {
  it('a stored custom theme that is gone falls back to the default sheet and leaves the keys alone', () => {
    localStorage.setItem(THEME_KEY, 'gone');
    localStorage.setItem(THEME_CUSTOM_KEY, 'true');
    applyStoredTheme();
    expect(sheet()).toBe('themes/default.css');
    expect(document.body.getAttribute('data-theme')).toBe('default');
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(THEME_CUSTOM_KEY)]).toEqual(['gone', 'true']);
  });

  it.each(['{not json', '{"a":1}', '"text"'])('a corrupt custom list (%s) counts as empty', (raw) => {
    localStorage.setItem(CUSTOM_THEMES_KEY, raw);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(getCustomThemes()).toEqual([]);
  });

  it('importing a name twice replaces the theme; switching leaves one sheet in the document', () => {
    handleThemeImport('My Theme', 'one', ':root { --bg-root: #111; }');
    const id = handleThemeImport('My Theme', 'two', ':root { --bg-root: #222; }');
    expect(id).toBe('my-theme');
    expect(getCustomThemes().map((t) => [t.id, t.description])).toEqual([['my-theme', 'two']]);
    expect(sheet()).toContain('#222');
    applyTheme('ocean-blue');
    expect(document.querySelectorAll('link[data-theme], #custom-theme-style')).toHaveLength(1);
    expect(sheet()).toBe('themes/ocean-blue.css');
  });
});

describe('imported theme sheets are data only', () => {
  it.each([
    ['@import url(http://x.test/a.css); :root{--a:1}'],
    [':root{--a:1} input[value$="a"]{background:url(http://x.test/k/a)}'],
    [":root{--a:1} a{background:url('//x.test/k')}"],
    [':root{--a:1} a{background:\\75 rl(http://x.test/k)}'],
    [':root{--a:1} a{background-image:image-set("https://x.test/a.png" 1x)}'],
    [':root{--a:1} a{background-image:image-set(url(https://x.test/a.png) 1x)}'],
    [':root{--a:1} a{background-image:-webkit-image-set(url(https://x.test/a.png) 1x)}'],
    [':root{--a:1} a{background-image:-webkit-cross-fade(url(https://x.test/a.png), linear-gradient(red, red), 50%)}'],
    [':root{--a:"/*"} a{background:url(https://x.test/c)} :root{--b:"*/"}'],
    [':root{--bg-root:\\75 rl(https://x.test/v)}'],
    [':root{--bg-root:image-set("https://x.test/v" 1x)}'],
    [':root{--a:1} a{width:expression(alert(1))}'],
    [':root{--a:1} a{background:url(javascript:alert(1))}'],
    [':root{--a:1} @font-face{font-family:x;src:url(https://x.test/f.woff)}'],
  ])('refuses %s', (css) => {
    expect(unsafeThemeCss(css)).not.toBeNull();
    expect(checkThemeImport('x', css)).toBe('error_unsafe_css');
  });

  it('the page gets only checked variables of root rules, never the imported text', () => {
    handleThemeImport(
      'Mine',
      '',
      [
        ':root { --bg-root: #123; --link-color: rgb(1 2 3 / 50%); --y: var(--bg-root); --z: var(--nope); --s: "x}body{color:red" }',
        ':root { --url: url(data:image/png;base64,AAAA); --esc: \\75 rl(x); --fn: linear-gradient(red, blue); --w: var(--url) }',
        '[data-theme] { --t: red } input[value^="a"] { --u: red } .editor { border: 3px solid red }',
        '@media (prefers-color-scheme: light) { :root { --bg-root: #fff } }  @media print { :root { --p: red } }',
        '@supports (color: red) { :root { --q: red } }',
      ].join('\n'),
    );
    const text = sheet() ?? '';
    const own = text.split('}\n')[1];
    expect(own.match(/--[\w-]+: [^;]*/g)).toEqual(['--bg-root: #123', '--link-color: rgb(1 2 3 / 50%)', '--y: var(--bg-root)', '--t: red']);
    expect(text).toMatch(/@media \(prefers-color-scheme: light\) \{\n:root \{\n {2}--bg-root: #fff;\n\}/);
    for (const gone of ['url(', 'value', '3px', 'print', '@supports', 'body']) expect(text).not.toContain(gone);
  });

  it('what an imported theme leaves out takes the default theme\'s value, and the theme dialog keeps the default colours', () => {
    handleThemeImport('Sparse', '', ':root { --bg-modal: #fff; --color-text-modal: #fefefe }');
    const text = sheet() ?? '';
    const [defaults, own, dialog] = text.split('}\n');
    expect(defaults).toContain('--btn-help-bg: #d9f7d9;');
    expect(defaults.match(/--[\w-]+:/g)).toHaveLength(73);
    expect(own).toContain('--color-text-modal: #fefefe;');
    expect(dialog).toMatch(/^\.modal-content\.theme-modal \{/);
    expect(dialog).toContain('--bg-modal: #1e1e1e;');
    expect(dialog).toContain('--color-text-modal: #ffffff;');
  });

  it('form checks in order, and the file-name suggestion', () => {
    expect(checkThemeImport('  ', '')).toBe('error_name');
    expect(checkThemeImport('n', '  ')).toBe('error_css');
    expect(checkThemeImport('n', '.a { --x: 1 }')).toBe('error_invalid_css');
    expect(checkThemeImport('n', ':root { color: red }')).toBe('error_invalid_css');
    expect(checkThemeImport('n', ':root { --x: 1 }')).toBeNull();
    expect(nameFromCssFile('ocean-dark.css')).toBe('Ocean dark');
  });
});

describe('built-in theme sheets', () => {
  const dir = path.resolve(__dirname, '../../public/themes');
  const names = (file: string) => [...readFileSync(path.join(dir, file), 'utf8').split('@media')[0].matchAll(/^\s*(--[\w-]+):/gm)].map((m) => m[1]);
  it('six sheets define the default sheet\'s 73 variables in its order (Black & White adds one)', () => {
    const files = readdirSync(dir).filter((f) => f.endsWith('.css')).sort();
    expect(files).toEqual(['black-white.css', 'dark-high-contrast.css', 'default.css', 'jade-green.css', 'ocean-blue.css', 'sunset-orange.css']);
    const base = names('default.css');
    expect(base).toHaveLength(73);
    for (const f of files.filter((f) => f !== 'black-white.css')) expect(names(f)).toEqual(base);
    expect(names('black-white.css').filter((n) => n !== '--bg-button-hover')).toEqual(base);
  });
});

describe('versions and the release record', () => {
  it.each([
    ['2.1.1', '2.1.10', -1],
    ['2.1', '2.1.0', 0],
    ['2.1.1-beta', '2.1.0', 0],
    ['v2.2.0', '2.1.1', 1],
    ['2.1.1', 'v2.2.0', -1],
  ])('compareVersions(%s, %s) = %d', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    resetUpdateCheckForTests();
  });
  const answer = (body: string, ok = true) => vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status: ok ? 200 : 404 })));

  it.each([
    ['{"version":"v2.2.0","date":"d"}', true, { version: 'v2.2.0', date: 'd' }, true],
    ['{"version":"2.1.1"}', true, { version: '2.1.1', date: '' }, false],
    ['{"version":"2.1"}', true, { version: '2.1', date: '' }, false],
    ['{"version":""}', true, { version: 'unknown', date: '' }, false],
    ['not json', true, { version: 'unknown', date: '' }, false],
    ['{"version":"9.9.9"}', false, { version: 'unknown', date: '' }, false],
  ])('record %s (ok %s)', async (body, ok, release, newer) => {
    answer(body, ok);
    expect(await fetchLatestRelease()).toEqual(release);
    resetUpdateCheckForTests();
    expect((await checkForUpdate()).newer).toBe(newer);
  });

  it('an unreachable host gives unknown and no notice', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    expect(await checkForUpdate()).toMatchObject({ available: 'unknown', newer: false });
  });
});
