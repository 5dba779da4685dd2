// Git: the backend contract, its desktop and browser managers and the credential vault. Nothing
// outside uses it directly: its dialogs, status, mount and the saver of repository files are
// registered in ./register.ts.
export {};
