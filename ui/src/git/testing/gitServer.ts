// The loopback git server a test file shares: started over a fresh folder before the file's tests,
// stopped and its folder removed after them.
import * as nodeFs from 'node:fs';
import * as os from 'node:os';
import * as nodePath from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { startGitServer, type GitStandIn } from '../../../../tests/standins/git-http.mjs';

export interface SharedGitServer extends GitStandIn {
  /** The folder the server serves; bare repositories are seeded below it. */
  root: string;
}

/** Registers the file's hooks; the server's fields answer once its tests run. */
export function useGitServer(prefix: string, user: string, password: string): SharedGitServer {
  const root = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), prefix));
  let running: GitStandIn | undefined;
  const current = (): GitStandIn => {
    if (!running) throw new Error('the git server has not started');
    return running;
  };
  beforeAll(async () => {
    running = await startGitServer({ root, user, password, mode: 'all' });
  });
  afterAll(async () => {
    await running?.stop();
    nodeFs.rmSync(root, { recursive: true, force: true });
  });
  return {
    root,
    get port() {
      return current().port;
    },
    get origin() {
      return current().origin;
    },
    url: (repo) => current().url(repo),
    stop: () => current().stop(),
  };
}
