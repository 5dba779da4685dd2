// Bundles a harness page (a small entry that mounts part of the interface) with Vite and serves
// it from a loopback server: Chromium lets only loopback documents reach the loopback stand-ins
// (a document fulfilled by the test driver counts as public).
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { build } from 'vite';

export interface ServedHarness {
  url: string;
  close(): Promise<void>;
}

type Output = { type: string; code?: string; fileName: string; source?: string | Uint8Array };

export async function serveHarness(entry: string, define: Record<string, string> = {}): Promise<ServedHarness> {
  const out = (await build({
    configFile: false,
    root: path.resolve(__dirname, '..'),
    logLevel: 'silent',
    define,
    build: {
      write: false,
      minify: false,
      rollupOptions: { input: path.resolve(__dirname, entry), output: { format: 'iife', inlineDynamicImports: true } },
    },
  })) as { output: Output[] } | { output: Output[] }[];
  const chunks = (Array.isArray(out) ? out[0] : out).output;
  const bundle = chunks.find((c) => c.type === 'chunk')!.code!;
  const css = chunks.filter((c) => c.fileName.endsWith('.css')).map((c) => String(c.source ?? '')).join('\n');
  const server = http.createServer((req, res) => {
    if (req.url === '/harness.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(bundle);
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><style>${css}</style><div id="harness"></div><script src="/harness.js"></script>`);
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

