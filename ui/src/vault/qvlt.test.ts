import { describe, expect, it, vi } from 'vitest';
import vectors from './fixtures/qvlt-vectors.json';
import {
  CURRENT_FORM_ERROR,
  INVALID_PASSWORD_ERROR,
  LEGACY_FORM_ERROR,
  decryptBytesToText,
  decryptDocumentText,
  decryptUint8Array,
  encryptTextToBytes,
  encryptUint8Array,
} from './qvlt';

const hex = (h: string) => Uint8Array.from(h.match(/../g) ?? [], (b) => parseInt(b, 16));
const toHex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
const messageOf = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    return (e as Error).message;
  }
  return 'no error';
};

vi.spyOn(console, 'error').mockImplementation(() => {});

describe('known-answer vectors from an independent implementation', () => {
  it.each(vectors.good.map((v) => [v.name, v] as const))('%s decrypts to the expected bytes', (_n, v) => {
    expect(toHex(decryptUint8Array(hex(v.dataHex), v.password))).toBe(v.plaintextHex);
    if ('alsoOpensWith' in v && v.alsoOpensWith) {
      expect(toHex(decryptUint8Array(hex(v.dataHex), v.alsoOpensWith))).toBe(v.plaintextHex);
    }
  });

  it('current-form encryption matches byte for byte when salt and IV are the same', () => {
    for (const v of vectors.good.filter((x) => x.form === 'current')) {
      const data = hex(v.dataHex);
      const drawn = [data.slice(6, 22), data.slice(22, 38)];
      const spy = vi.spyOn(globalThis.crypto, 'getRandomValues').mockImplementation(((out: Uint8Array) => {
        out.set(drawn.shift()!);
        return out;
      }) as Crypto['getRandomValues']);
      try {
        expect(toHex(encryptUint8Array(hex(v.plaintextHex), v.password))).toBe(v.dataHex);
      } finally {
        spy.mockRestore();
      }
    }
  });

  it.each(vectors.badPadding.map((v) => [v.name, v] as const))(
    'right password, wrong padding (%s) is refused',
    (_n, v) => {
      const expected = v.form === 'current' ? CURRENT_FORM_ERROR : LEGACY_FORM_ERROR;
      expect(messageOf(() => decryptUint8Array(hex(v.dataHex), v.password))).toBe(expected);
    },
  );

  it('text decoding drops a leading byte-order mark', () => {
    const v = vectors.good.find((x) => x.name.startsWith('byte-order'))!;
    expect(decryptBytesToText(hex(v.dataHex), v.password)).toBe('with bom');
  });
});

describe('round trips', () => {
  it.each([
    ['', 'pw'],
    ['plain ascii', ''],
    ['# Ünïcödé 😀\r\nline two\n', 'pässwörd🔑'],
    ['x'.repeat(100_000), 'long'],
  ])('%#: text survives encrypt then decrypt', (text, password) => {
    const data = encryptTextToBytes(text, password);
    expect(new TextDecoder().decode(data.subarray(0, 6))).toBe('QVLT02');
    expect((data.length - 38) % 16).toBe(0);
    expect(decryptBytesToText(data, password)).toBe(text);
    expect(decryptDocumentText(data, password)).toBe(text);
  });

  it('every encryption draws fresh salt and IV', () => {
    const a = encryptTextToBytes('same', 'pw');
    const b = encryptTextToBytes('same', 'pw');
    expect(toHex(a.subarray(6, 38))).not.toBe(toHex(b.subarray(6, 38)));
    expect(decryptBytesToText(a, 'pw')).toBe('same');
    expect(decryptBytesToText(b, 'pw')).toBe('same');
  });

  it('the empty text is one block of padding', () => {
    expect(encryptTextToBytes('', 'pw').length).toBe(38 + 16);
  });
});

describe('failures', () => {
  // Fixed data, not a fresh encryption: about one wrong password in 256 decrypts to valid padding,
  // which the codec cannot tell from the right one (the document decoder refuses it, below), so the
  // wrong-password row holds for this ciphertext, not for any.
  const good = hex(vectors.wrongPasswordValidPadding.dataHex);
  const legacy = vectors.good.find((v) => v.name === 'legacy text')!;

  it.each([
    ['wrong password', good, 'wrong password', CURRENT_FORM_ERROR],
    ['magic only', good.slice(0, 6), 'right password', CURRENT_FORM_ERROR],
    ['header without ciphertext', good.slice(0, 38), 'right password', CURRENT_FORM_ERROR],
    ['ciphertext cut inside a block', good.slice(0, good.length - 5), 'right password', CURRENT_FORM_ERROR],
    ['last block cut off', good.slice(0, good.length - 16), 'right password', CURRENT_FORM_ERROR],
    ['fewer than 6 bytes is legacy', good.slice(0, 5), 'right password', LEGACY_FORM_ERROR],
    ['empty data', new Uint8Array(0), 'right password', LEGACY_FORM_ERROR],
    ['legacy, empty password', hex(legacy.dataHex), '', LEGACY_FORM_ERROR],
    ['legacy, 7-character password', hex(legacy.dataHex), 'legacy-', LEGACY_FORM_ERROR],
    ['legacy, wrong password', hex(legacy.dataHex), 'LEGACY-PASSWORD', LEGACY_FORM_ERROR],
    ['legacy, cut inside a block', hex(legacy.dataHex).slice(0, 12), 'legacy-password', LEGACY_FORM_ERROR],
  ])('%s', (_name, data, password, expected) => {
    expect(messageOf(() => decryptUint8Array(data, password))).toBe(expected);
  });

  it('a wrong password that lands on valid padding is refused as a document', () => {
    const v = vectors.wrongPasswordValidPadding;
    const data = hex(v.dataHex);
    expect(() => decryptUint8Array(data, v.wrongPassword)).not.toThrow();
    expect(messageOf(() => decryptDocumentText(data, v.wrongPassword))).toBe(CURRENT_FORM_ERROR);
    expect(toHex(new TextEncoder().encode(decryptDocumentText(data, v.password)))).toBe(v.plaintextHex);
  });

  it('a password with an unpaired surrogate gets a clear error in both directions', () => {
    expect(messageOf(() => encryptTextToBytes('x', 'ab\ud800c'))).toBe(INVALID_PASSWORD_ERROR);
    expect(messageOf(() => decryptBytesToText(good, '\udc00'))).toBe(INVALID_PASSWORD_ERROR);
    expect(decryptBytesToText(encryptTextToBytes('ok', '🔑'), '🔑')).toBe('ok');
  });
});
