import { describe, expect, it } from 'vitest';
import german from '../locales/de.json';
import { ENGLISH_TABLE, translate } from '../i18n';
import { fillParams } from '../i18n/translate';
import { writeFailureReason, WriteFailure } from './writeFailure';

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

describe('a name Python tools read, refused in a Python project', () => {
  const said =
    'forbidden path: "/home/u/proj/test.txt": in a Python project, pytest runs files named test*.txt and pip reads ' +
    'requirement files, so RizuRazede does not write, rename or remove them there';
  it('the notice of a write or a removal carried far from here reads in the window language, with what to do', () => {
    const write = new WriteFailure('test.txt', new Error(said));
    const removal = new WriteFailure('test.txt', new Error(said), true);
    expect(write.shown(inEnglish)).toMatch(/^Nothing was written to "test\.txt": it lies in a Python project, .*Give the file another name/);
    expect(removal.shown(inEnglish)).toMatch(/^"test\.txt" was not deleted: it lies in a Python project/);
    expect(write.shown(inGerman)).toMatch(/^In „test\.txt“ wurde nichts geschrieben: die Datei liegt in einem Python-Projekt/);
    expect(write.message).toBe(write.shown(inEnglish));
    expect(write.shown(inEnglish)).not.toMatch(/try again/i);
  });
});
