// The chat against the realtime-database stand-in holding every client to the deployed rules: the
// real client's create, join, messages and leaving pass them; what a stranger with the room id
// tries over the database's REST interface is refused.
import path from 'node:path';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { startRealtimeDb, type RealtimeDbStandIn } from '../../../tests/standins/realtime-db.mjs';

let db: RealtimeDbStandIn;

beforeAll(async () => {
  db = await startRealtimeDb({ rulesFile: path.resolve(__dirname, '../../../deploy/database.rules.json') });
});
afterAll(async () => {
  await db?.stop();
});

/** One participant: its own chat module over its own connection. */
async function participant(name: string) {
  vi.resetModules();
  const { initializeApp } = await import('firebase/app');
  const { getDatabase } = await import('firebase/database');
  const chat = await import('./chatService');
  const database = getDatabase(initializeApp({ databaseURL: db.url }, name), db.url);
  chat.setChatDatabase(() => database);
  return chat;
}

const stranger = async (method: string, at: string, body?: unknown) =>
  (await fetch(`${db.origin}/${at}.json`, { method, body: body === undefined ? undefined : JSON.stringify(body) })).status;
const NOW = { '.sv': 'timestamp' };

/** Alice creates a room, Bob joins it, and both talk. */
async function liveRoom(names: [string, string]) {
  const alice = await participant(names[0]);
  const { roomId, chatKey } = await alice.createRoom();
  await alice.sendMessage('before you came');
  const bob = await participant(names[1]);
  expect(await bob.joinRoom(chatKey)).toMatchObject({ status: 'active', participantCount: 2 });
  await bob.sendMessage('hi');
  const room = `kevoteam/rooms/${roomId}`;
  const history = await db.waitForValue(`${room}/messages`, (v) => Object.keys(v ?? {}).length === 2);
  return { alice, bob, chatKey, room, history };
}

it('the chat runs under the deployed rules, and a stranger can neither take a seat nor alter the history', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { alice, bob, chatKey, room, history } = await liveRoom(['alice', 'bob']);
  const first = Object.keys(history)[0];

  const attempts: [string, string, string, unknown?][] = [
    ['the count set back to free a seat', 'PATCH', `${room}/meta`, { participantCount: 1 }],
    ['the meta written anew', 'PUT', `${room}/meta`, { status: 'waiting', createdAt: 1, participantCount: 1 }],
    ['a message altered', 'PUT', `${room}/messages/${first}/data`, 'UVZMVDAy'],
    ['a message replaced', 'PUT', `${room}/messages/${first}`, { data: 'UVZMVDAy', sender: 'creator', ts: NOW }],
    ['a message removed', 'DELETE', `${room}/messages/${first}`],
    ['the history removed', 'DELETE', `${room}/messages`],
    ['a message with a field the client never writes', 'POST', `${room}/messages`, { data: 'x', sender: 'joiner', ts: NOW, html: '<b>' }],
    ['a message dated in the past', 'POST', `${room}/messages`, { data: 'x', sender: 'joiner', ts: 1 }],
    ['a presence that is not "true"', 'PUT', `${room}/presence/joiner`, 'yes'],
    ['a third role', 'PUT', `${room}/presence/admin`, true],
    ['a field the room does not have', 'PUT', `${room}/extra`, 1],
    ['the room removed while its participants are in it', 'DELETE', room],
    ['a room created already active', 'PUT', 'kevoteam/rooms/0123456789abcdef/meta', { status: 'active', createdAt: NOW, participantCount: 2 }],
    ['a room created with a made-up time', 'PUT', 'kevoteam/rooms/0123456789abcdef/meta', { status: 'waiting', createdAt: 1, participantCount: 1 }],
  ];
  const refused: string[] = [];
  for (const [what, method, at, body] of attempts) if ((await stranger(method, at, body)) === 401) refused.push(what);
  expect(refused).toEqual(attempts.map((a) => a[0]));
  expect(await db.getValue(`${room}/messages`)).toEqual(history);

  const third = await participant('third');
  await expect(third.joinRoom(chatKey)).rejects.toThrow('Room full');

  // Bob leaves (the room ends), then Alice: the history goes, the ended meta stays as the room's
  // marker, and the key leads nowhere.
  await bob.leaveRoom();
  expect(await db.getValue(`${room}/meta/status`)).toBe('ended');
  await expect(third.joinRoom(chatKey)).rejects.toThrow('Room full');
  const createdAt = await db.getValue(`${room}/meta/createdAt`);
  await alice.leaveRoom();
  const marker = { meta: { status: 'ended', createdAt, participantCount: 2 } };
  const onlyMeta = (v: { meta?: unknown } | null) => v !== null && Object.keys(v).join() === 'meta';
  expect(await db.waitForValue(room, onlyMeta)).toEqual(marker);
  await expect(third.joinRoom(chatKey)).rejects.toThrow('Room not found');
  // A new room under the rules, from the start.
  expect(await stranger('PUT', 'kevoteam/rooms/0123456789abcdef/meta', { status: 'waiting', createdAt: NOW, participantCount: 1 })).toBe(200);
});

it('whoever empties a live room can neither open it again nor take a seat in it', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { chatKey, room } = await liveRoom(['carol', 'dave']);
  const createdAt = await db.getValue(`${room}/meta/createdAt`);
  // Without sign-in the rules cannot tell a partner from anyone else holding the room id: both
  // presences go, and then the emptied room can be ended and (below) its history removed.
  expect(await stranger('DELETE', `${room}/presence/creator`)).toBe(200);
  expect(await stranger('DELETE', `${room}/presence/joiner`)).toBe(200);
  const third = await participant('eve');
  await expect(third.joinRoom(chatKey)).rejects.toThrow('Room full');
  expect(await stranger('PATCH', `${room}/meta`, { status: 'ended' })).toBe(200);

  // The id stays used: no way back to a room with a free seat.
  const attempts: [string, string, string, unknown?][] = [
    ['the room removed', 'DELETE', room],
    ['the meta removed', 'DELETE', `${room}/meta`],
    ['the room written anew', 'PUT', room, { meta: { status: 'waiting', createdAt: NOW, participantCount: 1 } }],
    ['the meta written anew', 'PUT', `${room}/meta`, { status: 'waiting', createdAt: NOW, participantCount: 1 }],
    ['the ended room opened again', 'PATCH', `${room}/meta`, { status: 'active' }],
    ['a seat taken in the ended room', 'PUT', `${room}/presence/joiner`, true],
    ['the creator back in the ended room', 'PUT', `${room}/presence/creator`, true],
  ];
  const refused: string[] = [];
  for (const [what, method, at, body] of attempts) if ((await stranger(method, at, body)) === 401) refused.push(what);
  expect(refused).toEqual(attempts.map((a) => a[0]));
  expect(await stranger('DELETE', `${room}/messages`)).toBe(200);
  expect(await db.getValue(room)).toEqual({ meta: { status: 'ended', createdAt, participantCount: 2 } });
  await expect(third.joinRoom(chatKey)).rejects.toThrow('Room not found');
});
