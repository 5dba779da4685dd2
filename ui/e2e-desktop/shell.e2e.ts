// The real program in a real window, driven through WebKitWebDriver: the embedded page, the
// bridge's globals, commands and their errors, events, the command-line document, the page
// scripts and the navigation policy.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

describe('desktop shell', () => {
  let app: DesktopApp;
  let dialogScript: string;
  let openerLog: string;
  let scripts: string;

  beforeAll(async () => {
    scripts = fs.realpathSync(fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-shell-')));
    dialogScript = path.join(scripts, 'dialogs.json');
    fs.writeFileSync(dialogScript, JSON.stringify({ answers: [] }));
    // A stand-in for the system opener, found first on PATH: it records its arguments.
    openerLog = path.join(scripts, 'opened.txt');
    const bin = path.join(scripts, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${openerLog}'\n`, { mode: 0o755 });
    app = await launchDesktop({
      args: ['notes.md'],
      cwd: scripts,
      env: { RIZU_TEST_DIALOGS: dialogScript, PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}` },
    });
    await app.session.setScriptTimeout(HANG_LIMIT_MS);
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
      methods: ['emit', 'invoke', 'invokeBinary', 'listen', 'unlisten'],
      rizu: false,
      ipc: false,
      href: 'rizu://localhost/',
      protocol: 'rizu:',
      host: 'localhost',
    });
    expect(globals.scripts).toBeGreaterThan(0);
  });

  it('opens the window at 1850 by 900 and keeps it at least 800 by 600', async () => {
    const rect = await app.session.windowRect();
    expect([rect.width, rect.height]).toEqual([1850, 900]);
    const shrunk = await app.session.setWindowRect({ width: 500, height: 400 });
    expect([shrunk.width, shrunk.height]).toEqual([800, 600]);
    const restored = await app.session.setWindowRect({ width: 1850, height: 900 });
    expect([restored.width, restored.height]).toEqual([1850, 900]);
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

  it('gives the page the document named on the command line, named from the folder the program started in', async () => {
    const named = path.join(scripts, 'notes.md');
    expect(await invokeFromPage(app.session, 'open_file_from_args')).toEqual({ ok: true, value: named });
    const args = await invokeFromPage(app.session, 'get_command_line_args');
    expect(args.ok).toBe(true);
    expect(args.value).toEqual([expect.stringMatching(/rizurazede$/), named]);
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

  it('hands clicked target="_blank" links to the system opener and leaves other links to the page', async () => {
    await app.session.execute(
      `for (const [id, href, target] of [
         ['blank-https', 'https://127.0.0.1:9/docs?q=1', '_blank'],
         ['blank-mailto', 'mailto:team@example.org', '_blank'],
         ['blank-relative', './elsewhere.html', '_blank'],
         ['same-https', 'https://127.0.0.1:9/same', ''],
       ]) {
         const a = document.createElement('a');
         a.id = id; a.href = href; if (target) a.target = target;
         a.style.cssText = 'position:fixed;left:0;top:' + (document.querySelectorAll('a[id]').length * 30) + 'px;z-index:99999;background:#ff0;padding:4px';
         const span = document.createElement('span'); span.textContent = id; a.appendChild(span);
         document.body.appendChild(a);
       }
       return null;`,
    );
    await app.session.click(await app.session.findElement('#blank-https span'));
    await app.session.click(await app.session.findElement('#blank-mailto'));
    const opened = await app.session.waitFor('the opener', async () => {
      const text = fs.existsSync(openerLog) ? fs.readFileSync(openerLog, 'utf8') : '';
      return text.split('\n').filter(Boolean).length >= 2 ? text : '';
    });
    expect(opened.split('\n').filter(Boolean)).toEqual(['https://127.0.0.1:9/docs?q=1', 'mailto:team@example.org']);

    await app.session.click(await app.session.findElement('#same-https'));
    await app.session.click(await app.session.findElement('#blank-relative'));
    await new Promise((r) => setTimeout(r, 500));
    expect(fs.readFileSync(openerLog, 'utf8').split('\n').filter(Boolean)).toHaveLength(2);
    expect(await app.session.url()).toBe('rizu://localhost/');
    await app.session.execute("document.querySelectorAll('a[id]').forEach((a) => a.remove()); return null;");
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

    for (const address of ['http://127.0.0.1:9/elsewhere', 'about:blank']) {
      await app.session.execute(`window.location.href = ${JSON.stringify(address)}; return null;`);
      await new Promise((r) => setTimeout(r, 500));
      expect(await app.session.url()).toBe('rizu://localhost/');
      expect(await app.session.execute<string>('return typeof window.__RIZU_INTERNALS__;')).toBe('object');
    }

    // Frames of the page's own (no address, or about:blank, as a canvas export makes) still load.
    const frames = await app.session.executeAsync<string[]>(
      `const done = arguments[arguments.length - 1];
       const out = [];
       const bare = document.createElement('iframe');
       document.body.appendChild(bare);
       bare.contentDocument.open(); bare.contentDocument.write('<p id="x">bare</p>'); bare.contentDocument.close();
       out.push(bare.contentDocument.getElementById('x').textContent);
       bare.remove();
       const blank = document.createElement('iframe');
       blank.src = 'about:blank';
       blank.onload = () => { out.push(String(blank.contentWindow.location.href)); blank.remove(); done(out); };
       document.body.appendChild(blank);`,
    );
    expect(frames).toEqual(['bare', 'about:blank']);
  });
});
