// The real program in a real window, driven through WebKitWebDriver: the embedded page, the
// bridge's globals, commands and their errors, events, the command-line document, the page
// scripts and the navigation policy.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp } from './desktop';

describe('desktop shell', () => {
  let app: DesktopApp;
  let dialogScript: string;

  beforeAll(async () => {
    const scripts = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-dialogs-'));
    dialogScript = path.join(scripts, 'dialogs.json');
    fs.writeFileSync(dialogScript, JSON.stringify({ answers: [] }));
    app = await launchDesktop({ args: ['notes.md'], env: { RIZU_TEST_DIALOGS: dialogScript } });
    await app.session.setScriptTimeout(10_000);
    await waitForPage(app.session);
  });

  afterAll(async () => {
    await app?.stop();
  });

  it('opens on the embedded page with only the internal bridge object', async () => {
    expect(await app.session.url()).toBe('rizu://localhost/');
    const globals = await app.session.execute<Record<string, unknown>>(
      `return {
         internals: typeof window.__RIZU_INTERNALS__,
         methods: Object.keys(window.__RIZU_INTERNALS__).sort(),
         rizu: '__RIZU__' in window,
         ipc: '__RIZU_IPC__' in window,
         href: location.href,
         protocol: location.protocol,
         host: location.host,
         scripts: document.scripts.length,
       };`,
    );
    expect(globals).toMatchObject({
      internals: 'object',
      methods: ['emit', 'invoke', 'listen', 'unlisten'],
      rizu: false,
      ipc: false,
      href: 'rizu://localhost/',
      protocol: 'rizu:',
      host: 'localhost',
    });
    expect(globals.scripts).toBeGreaterThan(0);
  });

  it('serves the window at its configured size', async () => {
    const rect = await app.session.windowRect();
    expect(rect.width).toBeGreaterThanOrEqual(800);
    expect(rect.height).toBeGreaterThanOrEqual(600);
  });

  it('round-trips greet and rejects with the error texts', async () => {
    const hello = await invokeFromPage(app.session, 'greet', { name: 'Ada' });
    expect(hello.ok).toBe(true);
    expect(String(hello.value)).toMatch(/^Hello, Ada! /);

    expect(await invokeFromPage(app.session, 'greet', {})).toEqual({
      ok: false,
      error: 'invalid args `name` for command `greet`: command greet missing required key name',
    });
    const wrongType = await invokeFromPage(app.session, 'greet', { name: 42 });
    expect(wrongType.ok).toBe(false);
    expect(String(wrongType.error)).toMatch(/^invalid args `name` for command `greet`: invalid type: integer `42`/);
    expect(await invokeFromPage(app.session, 'Greet', { name: 'Ada' })).toEqual({
      ok: false,
      error: 'Command Greet not found',
    });
  });

  it('gives the page the document named on the command line', async () => {
    expect(await invokeFromPage(app.session, 'open_file_from_args')).toEqual({ ok: true, value: 'notes.md' });
    const args = await invokeFromPage(app.session, 'get_command_line_args');
    expect(args.ok).toBe(true);
    expect(args.value).toEqual([expect.stringMatching(/rizurazede$/), 'notes.md']);
  });

  it('delivers an event, payload as data, before the answer that follows it', async () => {
    const seen = await app.session.executeAsync<string[]>(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__RIZU_INTERNALS__;
       const order = [];
       const id = bridge.listen('oauth-providers-requested', (payload) => order.push('event ' + JSON.stringify(payload)));
       bridge.invoke('oauth_get_providers', {}).then((value) => {
         order.push('answer ' + Array.isArray(value));
         bridge.unlisten(id);
         done(order);
       }, (error) => done(['error ' + error]));`,
    );
    expect(seen).toEqual(['event {}', 'answer true']);
  });

  it('sends window.alert to the dialog service and keeps window.confirm native', async () => {
    const kinds = await app.session.execute<Record<string, unknown>>(
      `const r = window.alert('Saved "notes.md"');
       return { returned: r === undefined, confirmNative: String(window.confirm).includes('[native code]') };`,
    );
    expect(kinds).toEqual({ returned: true, confirmNative: true });
    const log = await app.session.waitFor('the dialog log', async () => {
      const file = `${dialogScript}.log`;
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    });
    const entry = JSON.parse(log.trim().split('\n')[0]) as { kind: string; request: { message: string } };
    expect(entry.kind).toBe('message');
    expect(entry.request.message).toBe('Saved "notes.md"');
  });

  it('accepts calls only from the main frame and keeps the main frame on its origin', async () => {
    const frame = await app.session.executeAsync<Record<string, unknown>>(
      `const done = arguments[arguments.length - 1];
       const f = document.createElement('iframe');
       f.srcdoc = '<p>frame</p>';
       f.onload = () => {
         const w = f.contentWindow;
         const channel = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.rizu;
         const result = { bridge: typeof w.__RIZU_INTERNALS__, channel: !!channel };
         if (!channel) { f.remove(); done(result); return; }
         channel.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'frame' } })).then(
           (reply) => { result.reply = JSON.parse(reply); f.remove(); done(result); },
           (error) => { result.rejected = String(error); f.remove(); done(result); });
       };
       document.body.appendChild(f);`,
    );
    expect(frame.bridge).toBe('undefined');
    expect(frame.channel).toBe(true);
    expect(frame.reply).toEqual({ ok: false, error: 'calls are accepted only from the main frame of rizu://localhost' });

    await app.session.execute(`window.location.href = 'http://127.0.0.1:9/elsewhere'; return null;`);
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.session.url()).toBe('rizu://localhost/');
    expect(await app.session.execute<string>('return typeof window.__RIZU_INTERNALS__;')).toBe('object');
  });
});
