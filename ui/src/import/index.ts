// Public surface of the import feature: PDF (with text recognition), Word and web-address
// imports. Its dialogs and the Extra dialog's import tiles are registered in ./register.ts.
export { register } from './register';
export type { ConvertOptions, PdfImportErrorCode } from './pdfConvert';
