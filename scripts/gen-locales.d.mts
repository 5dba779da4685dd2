export function parseCatalogue(
  markdown: string,
  expected?: { sections: number; keys: number },
): Record<string, unknown>;
export function serialize(table: unknown): string;
export const PROGRAM_SECTION: Record<string, Record<string, string>>;
