// The dialog kinds this feature adds to the root's list: the three generators of the Extra dialog.
export {};

declare module '../app/dialogs' {
  interface DialogPayloads {
    'auto-table': undefined;
    'auto-gantt': undefined;
    'auto-timeline': undefined;
  }
}
