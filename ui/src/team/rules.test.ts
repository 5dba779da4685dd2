// @vitest-environment node
// The database rules offered to deployers, checked with the rules simulator the stand-in uses.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const require = createRequire(path.resolve(__dirname, '../../../tests/standins/package.json'));
const targaryen = require('targaryen') as {
  database(rules: unknown, data: unknown, now?: number): { as(auth: unknown): Sim };
};
interface Result { allowed: boolean; newDatabase?: { as(auth: unknown): Sim } }
interface Sim {
  read(path: string): Result;
  write(path: string, value: unknown, options?: { now: number }): Result;
  update(path: string, patch: Record<string, unknown>): Result;
}

const rules = JSON.parse(readFileSync(path.resolve(__dirname, '../../../deploy/database.rules.json'), 'utf8'));
const room = 'c50e94ec3c91cabb';
const left = '0011223344556677';
const T = 1_700_000_000_000;
const data = {
  kevoteam: {
    rooms: {
      [room]: { meta: { status: 'active', createdAt: 1, participantCount: 2 }, presence: { creator: true } },
      [left]: { meta: { status: 'ended', createdAt: 1, participantCount: 2 } },
    },
  },
  analytics: { sessions: { s1: { timestamp: 1, platform: 'web' } }, features: { f1: { timestamp: 1, feature: 'file', action: 'open' } } },
};
const anon = () => targaryen.database(rules, data, Date.now()).as(null);

describe('database rules for deployers', () => {
  it.each([
    ['rooms cannot be listed', () => anon().read('kevoteam/rooms'), false],
    ['a room is read by its id', () => anon().read(`kevoteam/rooms/${room}`), true],
    ['ids that are not a room id are refused', () => anon().write('kevoteam/rooms/abc/meta', { status: 'waiting', createdAt: 1, participantCount: 1 }), false],
    ['a new room', () => anon().write(`kevoteam/rooms/0123456789abcdef/meta`, { status: 'waiting', createdAt: T, participantCount: 1 }, { now: T }), true],
    ['a join of a room that is not there changes nothing', () => anon().write('kevoteam/rooms/0123456789abcdef/meta', null), true],
    ['a third seat', () => anon().update(`kevoteam/rooms/${room}/meta`, { participantCount: 3 }), false],
    ['an unknown status', () => anon().update(`kevoteam/rooms/${room}/meta`, { status: 'open' }), false],
    ['a message', () => anon().write(`kevoteam/rooms/${room}/messages/-NxY0123456789abcdef`, { data: 'UVZMVDAy', sender: 'joiner', ts: T }, { now: T }), true],
    ['a message with a stray field', () => anon().write(`kevoteam/rooms/${room}/messages/m1`, { data: 'x', sender: 'joiner', ts: 2, html: '<b>' }), false],
    ['a message from a third role', () => anon().write(`kevoteam/rooms/${room}/messages/m1`, { data: 'x', sender: 'admin', ts: 2 }), false],
    ['presence that is not a flag', () => anon().write(`kevoteam/rooms/${room}/presence/joiner`, 'yes'), false],
    ['the end of a room someone is in', () => anon().write(`kevoteam/rooms/${room}`, null), false],
    ['a room nobody is in stays as its marker', () => anon().write(`kevoteam/rooms/${left}`, null), false],
    ['the meta of an ended room stays', () => anon().write(`kevoteam/rooms/${left}/meta`, null), false],
    ['an ended room is never opened again', () => anon().write(`kevoteam/rooms/${left}/meta`, { status: 'waiting', createdAt: T, participantCount: 1 }, { now: T }), false],
    ['no seat in an ended room', () => anon().write(`kevoteam/rooms/${left}/presence/joiner`, true), false],
    ['the history of an ended room nobody is in goes', () => anon().write(`kevoteam/rooms/${left}/messages`, null), true],
    ['the history of a room someone is in stays', () => anon().write(`kevoteam/rooms/${room}/messages`, null), false],
    ['analytics cannot be read', () => anon().read('analytics'), false],
    ['a new feature report', () => anon().write('analytics/features/f2', { timestamp: 2, feature: 'git', action: 'push' }), true],
    ['a report is never rewritten', () => anon().write('analytics/features/f1', { timestamp: 2, feature: 'x', action: 'y' }), false],
    ['a report is never removed', () => anon().write('analytics/features/f1', null), false],
    ['a session gets its duration', () => anon().write('analytics/sessions/s1/duration/d1', 1234), true],
    ['a session is never rewritten', () => anon().write('analytics/sessions/s1/platform', 'desktop'), false],
    ['nothing else is writable', () => anon().write('other', 1), false],
  ])('%s', (_, attempt, allowed) => {
    expect(attempt().allowed).toBe(allowed);
  });
});
