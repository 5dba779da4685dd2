import { describe, expect, it } from 'vitest';
import { decryptBytesToText, encryptTextToBytes } from './qvlt';
import { decryptTextAsync, encryptTextAsync } from './qvltAsync';

describe('the asynchronous codec writes and reads the same bytes as the synchronous one', () => {
  it.each(['', 'Pay Alice 100 EUR', 'Grüße ✓ — 𝄞'.repeat(20)])('%j both ways', async (text) => {
    expect(decryptBytesToText(await encryptTextAsync(text, 'Ab3xY9'), 'Ab3xY9')).toBe(text);
    expect(await decryptTextAsync(encryptTextToBytes(text, 'Ab3xY9'), 'Ab3xY9')).toBe(text);
  });

  it('a wrong key or damaged data fails with the form\'s message, never garbage', async () => {
    const data = await encryptTextAsync('secret words here', 'Ab3xY9');
    await expect(decryptTextAsync(data, 'Ab3xY8')).rejects.toThrow('Check password');
    await expect(decryptTextAsync(data.slice(0, 30), 'Ab3xY9')).rejects.toThrow('Check password');
  });
});
