// Build plug-in (vite.config.ts): the text-recognition engine's worker, core and English data are
// copied from the installed packages into the built interface's "ocr/" folder, so the program
// serves them itself; the development server answers the same addresses from node_modules.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { Plugin } from 'vite';
import { OCR_FILES, OCR_FOLDER } from './ocrFiles';

export function ocrEngineFiles(): Plugin {
  let files: { name: string; path: string }[] = [];
  return {
    name: 'ocr-engine-files',
    configResolved(config) {
      const require = createRequire(path.join(config.root, 'package.json'));
      files = Object.values(OCR_FILES).map(({ name, source }) => ({ name, path: require.resolve(source) }));
    },
    generateBundle() {
      for (const { name, path } of files) this.emitFile({ type: 'asset', fileName: `${OCR_FOLDER}/${name}`, source: fs.readFileSync(path) });
    },
    configureServer(server) {
      server.middlewares.use(`/${OCR_FOLDER}/`, (req, res, next) => {
        const file = files.find((f) => req.url === `/${f.name}`);
        if (!file) return next();
        res.setHeader('content-type', 'application/octet-stream');
        fs.createReadStream(file.path).pipe(res);
      });
    },
  };
}
