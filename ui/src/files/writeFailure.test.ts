import { describe, expect, it } from 'vitest';
import german from '../locales/de.json';
import { ENGLISH_TABLE, translate } from '../i18n';
import { fillParams } from '../i18n/translate';
import { writeFailureReason } from './writeFailure';

const inEnglish = (key: string, params?: Record<string, string | number>) => fillParams(translate(ENGLISH_TABLE, ENGLISH_TABLE, key), params);
const inGerman = (key: string, params?: Record<string, string | number>) => fillParams(translate(german, ENGLISH_TABLE, key), params);

describe('a removal or rename the shell refused', () => {
  const only = 'RizuRazede removes and renames Markdown, text and export files only';
  it.each([
    [
      `forbidden path: "/home/u/app/src": a folder; ${only}`,
      'it is a folder: RizuRazede removes and renames only Markdown, text and export files, one at a time.',
      'es ist ein Ordner: RizuRazede entfernt und benennt nur Markdown-, Text- und Exportdateien um, eine nach der anderen.',
    ],
    [
      `forbidden path: "/home/u/notes.md": a folder with all it holds; ${only}`,
      'it is a folder: RizuRazede removes and renames only Markdown, text and export files, one at a time.',
      'es ist ein Ordner: RizuRazede entfernt und benennt nur Markdown-, Text- und Exportdateien um, eine nach der anderen.',
    ],
    [
      `forbidden path: "/home/u/a folder; b.md": a link or special file; ${only}`,
      'it is a link or a special file: RizuRazede removes and renames only Markdown, text and export files.',
      'es ist eine Verknüpfung oder eine Sonderdatei: RizuRazede entfernt und benennt nur Markdown-, Text- und Exportdateien um.',
    ],
    [
      `forbidden path: "/home/u/strip.sh": ${only}`,
      'RizuRazede removes and renames only Markdown, text and export files.',
      'RizuRazede entfernt und benennt nur Markdown-, Text- und Exportdateien um.',
    ],
  ])('says why in the window language: %s', (said, english, shown) => {
    expect(writeFailureReason(inEnglish, new Error(said))).toBe(english);
    expect(writeFailureReason(inGerman, new Error(said))).toBe(shown);
  });
});
