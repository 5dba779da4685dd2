// The text-recognition engine's files: the name each is served under (below ENDPOINTS.ocrAssets,
// the program's own "ocr/" folder) and the installed package file it is copied from when the
// interface is built (vite.config.ts). One core is shipped: the SIMD build of the LSTM engine.
export const OCR_FILES = {
  worker: { name: 'worker.min.js', source: 'tesseract.js/dist/worker.min.js' },
  core: { name: 'tesseract-core-simd-lstm.wasm.js', source: 'tesseract.js-core/tesseract-core-simd-lstm.wasm.js' },
  // Not named ".gz": web servers (vite preview among them) send such files as gzip-encoded, so
  // the page would receive the unpacked data and its digest would not match.
  english: { name: 'eng.traineddata.gzip', source: '@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz' },
} as const;

export type OcrFile = keyof typeof OCR_FILES;

/** The folder of the built interface holding the files. */
export const OCR_FOLDER = 'ocr';
