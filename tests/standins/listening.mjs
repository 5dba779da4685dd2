// What the loopback stand-ins share: their HTTP server, and the wait for a stand-in in a child
// process to print "LISTENING <port>" once it listens.
import http from 'node:http';
import { HANG_LIMIT_MS } from './limits.mjs';

/**
 * An HTTP server that never closes an idle kept-alive connection itself; the client closes it. By
 * default the server drops one after 5 s idle, and a client whose clock runs late on a busy
 * machine may send its next request on it at that moment: Node's fetch then fails with "other side
 * closed" where a browser would send the request again.
 */
export function loopbackServer(handler) {
  const server = http.createServer(handler);
  server.keepAliveTimeout = 0;
  return server;
}

/** The port a child stand-in announces; fails as "<what> did not start" after `timeoutMs`, or when it exits first. */
export function listeningPort(child, what, timeoutMs = HANG_LIMIT_MS) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), timeoutMs);
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /LISTENING (\d+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}`));
    });
  });
}
