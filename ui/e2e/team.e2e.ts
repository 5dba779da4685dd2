// KevoTeam in Chromium: two partners in two browser contexts talk through the realtime-database
// stand-in on 127.0.0.1; a third is refused; a wrong key finds nothing; the room is gone once both have left.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { realtimeHarness } from './realtime-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

// Under the rules offered to deployers.
const setup = realtimeHarness('team-harness.tsx', { rulesFile: path.resolve(__dirname, '../../deploy/database.rules.json') });
const partner = () => setup.open();

async function join(page: Page, key: string) {
  await page.fill('.kevoteam-key-input', key);
  await page.click('.kevoteam-join button');
}

// The texts of the bubbles once each is rendered (a bubble shows a placeholder until then).
const bubbles = async (page: Page) => {
  await page.waitForFunction(() => !document.querySelector('.kevoteam-message-text [aria-busy="true"]'));
  return page.locator('.kevoteam-message-text').allTextContents();
};

it('two partners create, join, talk both ways, and leave; a third and a wrong key are refused', async () => {
  const alice = await partner();
  await alice.click('.kevoteam-lobby .kevoteam-btn-primary');
  const key = (await alice.locator('.kevoteam-header-key').textContent())!;
  expect(key).toMatch(/^[A-Za-z0-9]{6}$/);
  expect(await alice.locator('.kevoteam-header-badge').textContent()).toBe('Waiting');

  const wrong = await partner();
  const flipped = key[0] === key[0].toUpperCase() ? key[0].toLowerCase() + key.slice(1) : key[0].toUpperCase() + key.slice(1);
  await join(wrong, flipped === key ? 'zzzzzz' : flipped);
  await wrong.locator('.kevoteam-lobby-error').waitFor();
  expect(await wrong.locator('.kevoteam-lobby-error').textContent()).toBe('Room not found. Check the key and try again.');

  // Sent before the partner comes: it reaches them as history when they join.
  await alice.fill('.kevoteam-input', 'Before you came');
  await alice.keyboard.press('Enter');
  await alice.waitForFunction(() => document.querySelectorAll('.kevoteam-message').length === 1);

  const bob = await partner();
  await join(bob, key);
  await bob.locator('.kevoteam-chat').waitFor();
  await alice.waitForFunction(() => document.querySelector('.kevoteam-header-badge')?.textContent === 'Active');

  const third = await partner();
  await join(third, key);
  await third.locator('.kevoteam-lobby-error').waitFor();
  expect(await third.locator('.kevoteam-lobby-error').textContent()).toBe('This room is already full (2 participants max).');

  await alice.fill('.kevoteam-input', 'Hello **Bob** <img src=x onerror=alert(1)>');
  await alice.keyboard.press('Enter');
  await bob.fill('.kevoteam-input', 'Hi Alice');
  await bob.click('.kevoteam-input-row button');
  for (const page of [alice, bob]) {
    await page.waitForFunction(() => document.querySelectorAll('.kevoteam-message').length === 3);
    expect(await bubbles(page)).toEqual(['Before you came', 'Hello Bob ', 'Hi Alice']);
    expect(await page.locator('.kevoteam-message img').count()).toBe(0);
  }
  expect(await alice.locator('.kevoteam-message-sent').count()).toBe(2);

  // The database holds ciphertext only.
  const stored = JSON.stringify(await setup.db().getValue('kevoteam/rooms'));
  expect(stored).not.toContain('Alice');
  expect(stored).toContain('UVZMVDAy'); // base64 of the format's magic

  await bob.locator('.kevoteam-message', { hasText: 'Hi Alice' }).locator('.kevoteam-insert').click();
  expect(await bob.locator('#doc').textContent()).toBe('Hi Alice');

  // Bob leaves: Alice sees the end; when she leaves too the room is gone: only its ended meta
  // stays, so its id is never used again.
  await bob.click('.kevoteam-end');
  await alice.waitForFunction(() => document.querySelector('.kevoteam-notice-ended') !== null);
  expect(await alice.locator('.kevoteam-input').isDisabled()).toBe(true);
  await alice.click('.kevoteam-end');
  await alice.locator('.kevoteam-lobby').waitFor();
  const markerOnly = (v: unknown) => {
    const rooms = Object.values((v ?? {}) as Record<string, { meta?: { status?: string } }>);
    return rooms.length === 1 && Object.keys(rooms[0]).join() === 'meta' && rooms[0].meta?.status === 'ended';
  };
  expect(markerOnly(await setup.db().waitForValue('kevoteam/rooms', markerOnly))).toBe(true);
  await bob.reload();
  await join(bob, key);
  await bob.locator('.kevoteam-lobby-error').waitFor();
  expect(await bob.locator('.kevoteam-lobby-error').textContent()).toBe('Room not found. Check the key and try again.');
  for (const page of [alice, bob, wrong, third]) await page.context().close();
});

it('a message a partner cannot decrypt shows as an error, never as garbage', async () => {
  const alice = await partner();
  await alice.click('.kevoteam-lobby .kevoteam-btn-primary');
  const key = (await alice.locator('.kevoteam-header-key').textContent())!;
  // The rooms of earlier tests stay as ended markers; this one is waiting for its partner.
  const rooms = (await setup.db().getValue('kevoteam/rooms')) as Record<string, { meta: { status: string } }>;
  const roomId = Object.keys(rooms).find((id) => rooms[id].meta.status === 'waiting')!;
  await setup.db().setValue(`kevoteam/rooms/${roomId}/messages/x1`, { data: 'UVZMVDAyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', sender: 'joiner', ts: 1 });
  await alice.waitForFunction(() => document.querySelectorAll('.kevoteam-message').length === 1);
  expect(await bubbles(alice)).toEqual(['[decryption error]']);
  expect(key).toHaveLength(6);
  await alice.click('.kevoteam-end');
  await alice.context().close();
});

it('a plain message after a run of heavy ones shows, and none stays a placeholder', async () => {
  const alice = await partner();
  await alice.click('.kevoteam-lobby .kevoteam-btn-primary');
  const key = (await alice.locator('.kevoteam-header-key').textContent())!;
  // Sent before the partner comes, so that they reach them all at once: each a quoted paragraph of
  // lazy lines, 42 KB, slow to render unbounded, and each its own text.
  const heavy = 10;
  for (let i = 0; i < heavy; i++) {
    // Set as a paste would (typing 42 KB into the field takes the browser minutes).
    await alice.evaluate((text) => {
      const input = document.querySelector<HTMLTextAreaElement>('.kevoteam-input')!;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, `${i}\n\n${'> a\nb\n'.repeat(7_000)}`);
    await alice.locator('.kevoteam-input').press('Enter');
  }
  // Then a plain one: the partner receives all eleven together.
  await alice.fill('.kevoteam-input', 'hello');
  await alice.keyboard.press('Enter');
  await alice.waitForFunction((n) => document.querySelectorAll('.kevoteam-message').length === n, heavy + 1);
  const bob = await partner();
  await join(bob, key);
  await bob.locator('.kevoteam-chat').waitFor();
  // The plain one is shown, and none stays a placeholder.
  await bob.waitForFunction(
    (n) => {
      const bodies = document.querySelectorAll('.kevoteam-message-text');
      return bodies.length === n && ![...bodies].some((b) => b.querySelector('[aria-busy="true"]'));
    },
    heavy + 1,
    { timeout: HANG_LIMIT_MS },
  );
  const shown = await bubbles(bob);
  expect(shown).toHaveLength(heavy + 1);
  expect(shown[heavy].startsWith('hello')).toBe(true);
  for (const page of [alice, bob]) await page.context().close();
});
