import { pbkdf2Sync } from 'node:crypto';
import { pbkdf2 } from '@noble/hashes/pbkdf2';
import { sha256 } from '@noble/hashes/sha2';
import { describe, expect, it } from 'vitest';
import { pbkdf2Sha256 } from './pbkdf2';

const bytes = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (seed * 131 + i * 17) & 0xff);
const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');

describe('pbkdf2Sha256', () => {
  // Key lengths around the HMAC block (64 bytes, longer keys are hashed first), salts of other
  // lengths than 16, and iteration counts at the edges of the loop.
  it.each([
    [0, 16, 1],
    [1, 16, 2],
    [63, 0, 3],
    [64, 16, 1000],
    [65, 70, 17],
    [200, 16, 10_000],
  ])('password %i bytes, salt %i bytes, %i iterations: same bytes as OpenSSL and @noble/hashes', (pl, sl, c) => {
    const password = bytes(pl, 1);
    const salt = bytes(sl, 2);
    const expected = pbkdf2Sync(password, salt, c, 32, 'sha256').toString('hex');
    expect(hex(pbkdf2Sha256(password, salt, c))).toBe(expected);
    expect(hex(pbkdf2(sha256, password, salt, { c, dkLen: 32 }))).toBe(expected);
  });

  it('refuses a non-positive iteration count', () => {
    expect(() => pbkdf2Sha256(new Uint8Array(1), new Uint8Array(16), 0)).toThrow();
  });
});
