declare module 'commonmark-spec' {
  /** The examples of the CommonMark suite (tabs written as "→"). */
  export const tests: Array<{ markdown: string; html: string; section: string; number: number }>;
  const suite: { tests: typeof tests };
  export default suite;
}
