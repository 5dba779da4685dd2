import { describe, expect, it } from 'vitest';
import { ENGLISH_TABLE } from './tables';
import { translate } from './translate';

const german = { menu: { undo: 'Rückgängig', empty: '' }, about: 'kein Objekt' };

describe('translate', () => {
  it.each([
    ['own text', german, 'menu.undo', undefined, 'Rückgängig'],
    ['empty own text is kept', german, 'menu.empty', 'fb', ''],
    ['missing in table, English used', german, 'menu.redo', undefined, 'Redo'],
    ['path through a string in the table', german, 'about.close', undefined, 'Close'],
    ['path ends on a section', {}, 'menu', 'Fallback', 'Fallback'],
    ['path runs past a text', {}, 'menu.undo.more', undefined, 'menu.undo.more'],
    ['missing everywhere, fallback', {}, 'nope.none', 'Fallback', 'Fallback'],
    ['missing everywhere, empty fallback', {}, 'nope.none', '', 'nope.none'],
    ['looked up with a fallback only', german, 'modals.update.release_date', 'Build Date', 'Build Date'],
  ])('%s', (_name, table, key, fallback, expected) => {
    expect(translate(table, ENGLISH_TABLE, key, fallback)).toBe(expected);
  });

  const odd: [string, unknown][] = [
    ['string table', 'menu'],
    ['array table', [['Undo']]],
    ['null table', null],
    ['number table', 7],
    ['table polluting its prototype', JSON.parse('{"__proto__": {"menu": {"undo": "X"}}}')],
  ];
  it.each(odd)('%s falls back to English without crashing', (_name, table) => {
    expect(translate(table, ENGLISH_TABLE, 'menu.undo')).toBe('Undo');
    expect(translate(table, ENGLISH_TABLE, '0')).toBe('0');
    expect(translate(table, ENGLISH_TABLE, 'length')).toBe('length');
  });

  it.each(['constructor', '__proto__', 'toString', 'menu.constructor', 'menu.undo.length', 'hasOwnProperty'])(
    'inherited name %s never matches',
    (key) => {
      expect(translate({ menu: { undo: 'x' } }, ENGLISH_TABLE, key, 'fb')).toBe('fb');
    },
  );
});
