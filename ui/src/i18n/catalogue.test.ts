import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { checkTable, leafEntries } from './catalogue';
import { BUILTIN_LANGUAGES } from './languages';
import { PROGRAM_SECTION } from '../../../scripts/gen-locales.mjs';
import en from '../locales/en.json';

const tables = import.meta.glob<unknown>('../locales/*.json', { eager: true, import: 'default' });

const SECTION_COUNTS: Record<string, number> = {
  toasts: 8, menu: 57, toolbar: 8, headers: 12, format: 14, mermaid: 18, uml: 18, insert: 16,
  about: 51, images: 8, links: 20, tables: 12, footer: 8, git: 28, language_modal: 12,
  actions: 6, modals: 70, templates: 58, auto_generate: 11, transfer_md: 18, icons: 28,
  exports: 14, rorodivoz: 23, features_modal: 16, modal: 1, kevoai: 33, kevoteam: 25,
  analytics: 5, safeguards: 136,
};

describe('English table', () => {
  it("holds the generated catalogue unchanged, followed by the program's own section", () => {
    const leaves = leafEntries(en);
    expect(leaves).toHaveLength(734);
    expect(Object.keys(en)).toEqual(Object.keys(SECTION_COUNTS));
    for (const [section, n] of Object.entries(SECTION_COUNTS)) {
      expect(leaves.filter((l) => l.key.startsWith(`${section}.`)), section).toHaveLength(n);
    }
    // Regenerate with scripts/gen-locales.mjs instead of editing the table by hand.
    const { safeguards, ...catalogue } = en;
    expect({ safeguards }).toEqual(PROGRAM_SECTION);
    const digest = createHash('sha256').update(JSON.stringify(catalogue)).digest('hex');
    expect(digest).toBe('2e4f3b1b223b6b1c19caf71b01a2edca1f355b3b23b5fb0e4839b4bf4d6e31b6');
  });

  it('keeps the exact characters of its texts', () => {
    expect(en.about.why_like).toBe('Why you\u2019ll like it');
    expect(en.modals.git_credentials.security_note.startsWith('\u26a0\ufe0f ')).toBe(true);
    expect(en.format.codeblock_desc).toBe('Block code: ```code```');
    expect(en.kevoai.report.char_count.replace('{{count}}', '12').replace('{{max}}', '500')).toBe('12/500');
  });
});

describe('built-in tables', () => {
  it('exist for every built-in language', () => {
    for (const { code } of BUILTIN_LANGUAGES) expect(Object.keys(tables)).toContain(`../locales/${code}.json`);
  });

  it.each(BUILTIN_LANGUAGES.filter((l) => l.code !== 'en').map((l) => l.code))(
    '%s matches the English keys, order, placeholders and markup',
    (code) => {
      expect(checkTable(en, tables[`../locales/${code}.json`])).toEqual([]);
    },
  );
});

describe('keys the interface looks up', () => {
  // The interface's own modules (tests and their fixtures name keys that are meant to be missing).
  const sources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../**/testing/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  const sections = new Set(Object.keys(en));
  // Looked up with its fallback and held in no table, so every language shows that fallback.
  const FALLBACK_ONLY = new Set(['modals.update.release_date']);
  const used = new Set(
    Object.values(sources).flatMap((text) =>
      [...text.matchAll(/['"`]([a-z_]+(?:\.[a-z0-9_]+)+)['"`]/g)].map((m) => m[1]).filter((k) => sections.has(k.split('.')[0])),
    ),
  );
  const textAt = (table: unknown, key: string) =>
    key.split('.').reduce<unknown>((node, name) => (node && typeof node === 'object' ? (node as Record<string, unknown>)[name] : undefined), table);

  it('finds the keys the screens name', () => {
    for (const key of ['menu.undo', 'safeguards.decrypted_save_title', 'safeguards.repository_not_trusted']) expect(used).toContain(key);
  });

  it.each(BUILTIN_LANGUAGES.map((l) => l.code))('stand in the %s table', (code) => {
    const table = tables[`../locales/${code}.json`];
    const missing = [...used].filter((key) => !FALLBACK_ONLY.has(key) && typeof textAt(table, key) !== 'string');
    expect(missing).toEqual([]);
  });
});

describe('checkTable', () => {
  const ref = { a: { x: 'One {{count}}', y: '<strong>B</strong> c' }, b: 'Two' };
  it.each<[string, unknown, string[]]>([
    ['a good translation', { a: { x: 'Eins {{count}}', y: '<strong>B</strong> c' }, b: 'Zwei' }, []],
    ['a missing key', { a: { x: 'Eins {{count}}', y: '<strong>B</strong>' } }, ['missing b']],
    ['an extra key', { a: { x: '{{count}}', y: '<strong>B</strong>', z: 'z' }, b: 'Zwei' }, ['unexpected a.z']],
    ['a moved key', { b: 'Zwei', a: { x: '{{count}}', y: '<strong>B</strong>' } }, ['out of order at b, expected a.x']],
    ['an empty text', { a: { x: '{{count}}', y: '<strong>B</strong>' }, b: '' }, ['b is not a non-empty string']],
    ['a number', { a: { x: '{{count}}', y: '<strong>B</strong>' }, b: 2 }, ['b is not a non-empty string']],
    ['a lost placeholder', { a: { x: 'Eins {{anzahl}}', y: '<strong>B</strong>' }, b: 'Zwei' }, ['a.x changes placeholders or markup']],
    ['lost markup', { a: { x: '{{count}}', y: '<b>B</b>' }, b: 'Zwei' }, ['a.y changes placeholders or markup']],
    ['a group turned into text', { a: 'Eins', b: 'Zwei' }, ['missing a.x', 'missing a.y', 'unexpected a']],
  ])('reports %s', (_name, table, problems) => {
    expect(checkTable(ref, table)).toEqual(problems);
  });
});
