import { describe, expect, it } from 'vitest';
import { decryptBytesToText, encryptTextToBytes } from './qvlt';
import { decryptTextAsync, encryptTextAsync } from './qvltAsync';
import vectors from './fixtures/qvlt-vectors.json';

describe('the asynchronous codec writes and reads the same bytes as the synchronous one', () => {
  it.each(['', 'Pay Alice 100 EUR', 'Grüße ✓ — 𝄞'.repeat(20)])('%j both ways', async (text) => {
    expect(decryptBytesToText(await encryptTextAsync(text, 'Ab3xY9'), 'Ab3xY9')).toBe(text);
    expect(await decryptTextAsync(encryptTextToBytes(text, 'Ab3xY9'), 'Ab3xY9')).toBe(text);
  });

  // Fixed data: a wrong key whose garbage happens to end in valid padding, which the cipher
  // accepts; the text must still be refused.
  it('a wrong key or damaged data fails with the form\'s message, never garbage', async () => {
    const v = vectors.wrongPasswordValidPadding;
    const data = Uint8Array.from(Buffer.from(v.dataHex, 'hex'));
    await expect(decryptTextAsync(data, v.wrongPassword)).rejects.toThrow('Check password');
    await expect(decryptTextAsync(data.slice(0, 30), v.password)).rejects.toThrow('Check password');
    expect(await decryptTextAsync(data, v.password)).toBe(Buffer.from(v.plaintextHex, 'hex').toString('utf8'));
  });
});
