// Build plug-in for the preview's worker (vite.config.ts: `worker: { format: 'es', plugins: () =>
// [workerEntries()] }`). Two packages of the preview pipeline ship a browser build that needs the
// DOM (an element for character references, DOMParser for math); workers have none, so worker
// bundles take their plain entry, which is what they use outside browsers.
import { createRequire } from 'node:module';

const PLAIN_ENTRY = new Set(['decode-named-character-reference', 'hast-util-from-html-isomorphic']);

/** @returns {import('vite').Plugin} */
export function workerEntries() {
  return {
    name: 'preview-worker-entries',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!PLAIN_ENTRY.has(source) || !importer) return null;
      return createRequire(importer).resolve(source);
    },
  };
}
