// The notes feature's dialog kinds.
declare module '../app/dialogs' {
  interface DialogPayloads {
    /** The Markdown transfer dialog; the Extra dialog's "Transfer MD" tile opens it by this kind. */
    transfer: undefined;
  }
}
export {};
