// The dialog kinds this folder adds to the root's dialog host.
declare module '../app/dialogs' {
  interface DialogPayloads {
    importTheme: undefined;
    features: undefined;
  }
}
export {};
