// A stand-in for the native side of sign-in, installed as the shell's bridge object: the sixteen
// oauth_ commands as the native bridge answers them (flow table, announcements, one-shot loopback
// listeners), and a system browser that follows the consent page's redirect like a user who agrees.
// Used by unit tests only.
import { pageGlobals } from '../../platform';

type Handler = (payload: unknown) => void;

export interface FakeShell {
  /** Commands called, in order, with their arguments. */
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Ports whose listener is held (started and not yet reached). */
  busyPorts: Set<number>;
  /** Addresses the system browser was asked to open. */
  opened: string[];
  /** What the browser does with a consent address: follow it (default) or leave it open. */
  browser: 'follow' | 'ignore';
  emit(event: string, payload: unknown): void;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const listeners = new Map<number, { event: string; handler: Handler }>();
  let nextId = 1;
  const flows = new Map<string, string>();
  let lastError: string | null = null;

  const shell: FakeShell = {
    calls: [],
    busyPorts: new Set(),
    opened: [],
    browser: 'follow',
    emit(event, payload) {
      for (const l of [...listeners.values()]) if (l.event === event) l.handler(payload);
    },
    uninstall() {
      delete pageGlobals()!.__RIZU_INTERNALS__;
    },
  };

  // The browser side of one consent page: follows redirects until the loopback address, then
  // delivers that request to the listener, which answers and emits the callback event.
  async function browse(address: string): Promise<void> {
    let url = address;
    for (let hops = 0; hops < 5; hops++) {
      const target = new URL(url);
      if (target.hostname === 'localhost' && target.pathname === '/callback') {
        const port = Number(target.port);
        if (!shell.busyPorts.has(port)) return;
        shell.busyPorts.delete(port);
        const q = target.searchParams;
        const payload: Record<string, string | null> = {
          code: q.get('code'),
          state: q.get('state'),
          error: q.get('error'),
          error_description: q.get('error_description'),
        };
        shell.emit('oauth-server-callback', payload);
        return;
      }
      const res = await fetch(url, { redirect: 'manual' });
      const next = res.headers.get('location');
      if (!next) return;
      url = next;
    }
  }

  async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    switch (cmd) {
      case 'oauth_authenticate': {
        const request = args.request as { provider: string; force_reauth?: boolean };
        const id = crypto.randomUUID();
        flows.set(id, request.provider);
        shell.emit('oauth-flow-started', { flow_id: id, force_reauth: !!request.force_reauth, provider: request.provider });
        return id;
      }
      case 'oauth_complete_flow':
        flows.delete(String(args.flowId));
        shell.emit('oauth-flow-completed', { flow_id: args.flowId, result: args.result });
        return null;
      case 'oauth_handle_error':
        lastError = String(args.error);
        if (args.flowId) flows.delete(String(args.flowId));
        shell.emit('oauth-error', { error: args.error, error_description: args.errorDescription ?? null, flow_id: args.flowId ?? null });
        return null;
      case 'oauth_logout': {
        const request = args.request as { provider: string; revoke_tokens?: boolean };
        shell.emit('oauth-logout-requested', { provider: request.provider, revoke_tokens: !!request.revoke_tokens });
        return true;
      }
      case 'oauth_refresh_tokens':
        shell.emit('oauth-refresh-requested', { provider: args.provider });
        return true;
      case 'oauth_get_all_status':
        shell.emit('oauth-all-status-requested', {});
        return [];
      case 'oauth_get_last_error':
        return lastError;
      case 'oauth_start_server': {
        const port = Number(args.port);
        if (shell.busyPorts.has(port)) throw `Failed to bind to port ${port}: Address already in use`;
        shell.busyPorts.add(port);
        return `http://localhost:${port}/callback`;
      }
      case 'plugin:shell|open': {
        const address = String(args.path);
        shell.opened.push(address);
        if (shell.browser === 'follow') setTimeout(() => void browse(address), 0);
        return null;
      }
      default:
        throw `command ${cmd} not found`;
    }
  }

  pageGlobals()!.__RIZU_INTERNALS__ = {
    invoke(cmd: string, args: Record<string, unknown> = {}) {
      shell.calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen(event: string, handler: Handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(id: number) {
      listeners.delete(id);
    },
    emit(event: string, payload: unknown) {
      shell.emit(event, payload);
    },
  };
  return shell;
}
