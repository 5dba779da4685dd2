// Public surface of the import feature (PDF with text recognition, Word and web-address imports):
// nothing outside uses it directly. Its dialogs and the Extra dialog's import tiles are
// registered in ./register.ts.
export {};
