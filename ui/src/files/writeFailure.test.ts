import { describe, expect, it } from 'vitest';
import german from '../locales/de.json';
import { ENGLISH_TABLE, translate } from '../i18n';
import { fillParams } from '../i18n/translate';
import { writeFailureText } from './writeFailure';

const inEnglish = (key: string, params?: Record<string, string | number>) => fillParams(translate(ENGLISH_TABLE, ENGLISH_TABLE, key), params);
const inGerman = (key: string, params?: Record<string, string | number>) => fillParams(translate(german, ENGLISH_TABLE, key), params);

describe('a folder move the shell refused', () => {
  const folder = '/home/u/proj/cache-x/leftpad';
  const moves = 'a folder moves only with Markdown, text and export files inside';
  it.each([
    [
      `forbidden path: "${folder}": it holds "lib/index.js", which RizuRazede would not write there; ${moves}`,
      `Nothing was written to "${folder}": it holds "lib/index.js", which RizuRazede would not write there: ${moves}.`,
      `In „${folder}“ wurde nichts geschrieben: er enthält „lib/index.js“, was RizuRazede dort nicht schreiben würde: ` +
        'Ein Ordner wird nur mit Markdown-, Text- und Exportdateien darin verschoben.',
    ],
    [
      `forbidden path: "${folder}": it holds "a "quoted", a link; name.md", a link; ${moves}`,
      `Nothing was written to "${folder}": it holds "a "quoted", a link; name.md", a link: ${moves}.`,
      `In „${folder}“ wurde nichts geschrieben: er enthält „a "quoted", a link; name.md“, eine Verknüpfung: ` +
        'Ein Ordner wird nur mit Markdown-, Text- und Exportdateien darin verschoben.',
    ],
    [
      `forbidden path: "${folder}": it holds more than 10000 files and folders, more than RizuRazede looks through before a move`,
      `Nothing was written to "${folder}": it holds more than 10000 files and folders, more than RizuRazede looks through before a move.`,
      `In „${folder}“ wurde nichts geschrieben: er enthält mehr als 10000 Dateien und Ordner, mehr als RizuRazede vor einem Verschieben durchsieht.`,
    ],
  ])('names the entry and why: %s', (said, english, shown) => {
    expect(writeFailureText(inEnglish, folder, new Error(said))).toBe(english);
    expect(writeFailureText(inGerman, folder, new Error(said))).toBe(shown);
  });
});
