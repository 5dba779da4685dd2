import { describe, expect, it } from 'vitest';
import { parseCatalogue, serialize } from '../../../scripts/gen-locales.mjs';

const START = 'Keys and English texts, section by section:';
const END = 'Keys that no screen looks up:';
const doc = (body: string) => `# Catalogue\n\n- \`ignored\`: "before"\n\n${START}\n\n${body}\n\n${END}\n\n- \`ignored\`: "after"\n`;

const GOOD = `Section \`menu\` (2 keys):

- \`undo\`: "Undo"
- \`quote\`: "Why you\u2019ll like it \u26a0\ufe0f"

Section \`modals\` (3 keys):

Group \`modals.theme\`:

- \`css\`: ":root {\\n  --a: 1;\\n}"
- \`help\`: "Use <strong>\\"x\\"</strong> \`code\`"

Group \`labels\` of section \`modals\`:

- \`ok\`: "OK"`;

describe('catalogue generator', () => {
  it('builds the nested table with exact characters and escapes', () => {
    const table = parseCatalogue(doc(GOOD), { sections: 2, keys: 5 });
    expect(table).toEqual({
      menu: { undo: 'Undo', quote: 'Why you\u2019ll like it \u26a0\ufe0f' },
      modals: {
        theme: { css: ':root {\n  --a: 1;\n}', help: 'Use <strong>"x"</strong> `code`' },
        labels: { ok: 'OK' },
      },
    });
    expect(serialize(table).endsWith('}\n')).toBe(true);
  });

  it.each([
    ['a section count that differs', GOOD.replace('(2 keys)', '(3 keys)'), 'section menu: 2 keys, stated 3'],
    ['a repeated key', GOOD.replace('- `quote`', '- `undo`'), 'menu.undo appears twice'],
    ['an unquoted text without a chosen value', GOOD.replace('"OK"', 'the word ok'), 'text is described'],
    ['a group of another section', GOOD.replace('`modals.theme`', '`menu.theme`'), 'does not belong'],
    ['an empty text', GOOD.replace('"OK"', '""'), 'modals.labels.ok is empty'],
    ['a malformed text line', GOOD.replace('- `ok`: "OK"', '- `ok` "OK"'), 'unreadable text line'],
  ])('rejects %s', (_name, body, message) => {
    expect(() => parseCatalogue(doc(body), { sections: 2, keys: 5 })).toThrow(message);
  });

  it('rejects a total that differs from the expected one', () => {
    expect(() => parseCatalogue(doc(GOOD), { sections: 2, keys: 6 })).toThrow('5 keys, expected 6');
    expect(() => parseCatalogue('no catalogue here')).toThrow('catalogue not found');
  });

  it('accepts a described text whose chosen value holds its quoted pieces', () => {
    const body = `Section \`menu\` (1 keys):\n\n- \`website_desc\`: "Visit " followed by the web address`;
    expect(parseCatalogue(doc(body), { sections: 1, keys: 1 })).toEqual({
      menu: { website_desc: 'Visit https://rizurazede.app' },
    });
  });
});
