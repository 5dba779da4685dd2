import { describe, expect, it } from 'vitest';
import { CHAT_KEY_ALPHABET, deriveRoomId, generateChatKey, isChatKey } from './chatKey';

describe('chat keys', () => {
  it('draws bytes at or above 248 again instead of folding them onto the first letters', () => {
    const bytes = [255, 248, 250, 0, 61, 62, 247, 123, 9, 9, 9, 9, 9, 9, 9, 9];
    const key = generateChatKey((b) => b.set(bytes));
    expect(key).toBe([0, 61, 62, 247, 123, 9].map((n) => CHAT_KEY_ALPHABET[n % 62]).join(''));
  });

  it('keeps drawing until six characters are found', () => {
    let call = 0;
    const key = generateChatKey((b) => b.fill(call++ < 3 ? 250 : 1));
    expect(key).toBe('BBBBBB');
  });

  it('room ids are the first 16 hex digits of SHA-256 and depend on letter case', () => {
    expect(deriveRoomId('Ab3xY9')).toBe('c50e94ec3c91cabb');
    expect(deriveRoomId('ab3xY9')).not.toBe(deriveRoomId('Ab3xY9'));
    expect([isChatKey('Ab3xY9'), isChatKey('Ab3xY'), isChatKey('Ab3x-9'), isChatKey(generateChatKey())]).toEqual([true, false, false, true]);
  });
});
