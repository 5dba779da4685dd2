import { describe, expect, it } from 'vitest';
import german from '../locales/de.json';
import { englishText, shownText, TextError, type TextOf } from './textError';
import { fillParams, translate } from './translate';
import { ENGLISH_TABLE } from './tables';

const inGerman: TextOf = (key, params) => fillParams(translate(german, ENGLISH_TABLE, key), params);

describe('TextError', () => {
  it.each<[string, Record<string, string | number>, string, string]>([
    ['safeguards.clone_cancelled', {}, 'Clone cancelled.', 'Klonen abgebrochen.'],
    [
      'safeguards.git_detached_push',
      {},
      'HEAD is detached (no branch is checked out). Check out a branch before you push.',
      'HEAD ist losgelöst (kein Branch ist ausgecheckt). Checken Sie einen Branch aus, bevor Sie pushen.',
    ],
    [
      'safeguards.export_too_large_pdf_page',
      { width: 2000, height: 90000 },
      'The document is too large to draw as a PDF page (2000 x 90000 pixels). Nothing was saved.',
      'Das Dokument ist zu groß, um es als PDF-Seite zu zeichnen (2000 x 90000 Pixel). Es wurde nichts gespeichert.',
    ],
    [
      'safeguards.note_password_unknown',
      {},
      'The password of this encrypted note is not known. Open the note again to save it.',
      'Das Passwort dieser verschlüsselten Notiz ist nicht bekannt. Öffnen Sie die Notiz erneut, um sie zu speichern.',
    ],
    ['safeguards.import_not_docx', {}, 'This file is not a Word document (.docx) or it is damaged.', 'Diese Datei ist kein Word-Dokument (.docx) oder sie ist beschädigt.'],
  ])('%s is English in the message and German in a German window', (key, params, english, shown) => {
    const error = new TextError(key, params);
    expect(error.message).toBe(english);
    expect(englishText(key, params)).toBe(english);
    expect(shownText(inGerman, error)).toBe(shown);
  });

  it('shows any other failure as it says, or the fallback', () => {
    expect(shownText(inGerman, new Error('disk on fire'))).toBe('disk on fire');
    expect(shownText(inGerman, 'plain words')).toBe('plain words');
    expect(shownText(inGerman, new Error(''), 'Unknown error')).toBe('Unknown error');
  });
});
