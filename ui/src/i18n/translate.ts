// Key lookup in translation tables. A table is any value: an imported table may be a string,
// an array or null, so the walk steps only into own properties of plain objects.

export type TranslationTable = unknown;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The string at the dotted `key` in `table`, or undefined when the path does not end on one. */
export function lookup(table: TranslationTable, key: string): string | undefined {
  let node: unknown = table;
  for (const name of key.split('.')) {
    if (!isRecord(node) || !Object.hasOwn(node, name)) return undefined;
    node = node[name];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * The text of `key`: from the table in use, else from the reference (English) table, else the
 * caller's non-empty fallback, else the key itself. Placeholders are left as they are.
 */
export function translate(
  table: TranslationTable,
  reference: TranslationTable,
  key: string,
  fallback?: string,
): string {
  const own = lookup(table, key);
  if (own !== undefined) return own;
  const english = lookup(reference, key);
  if (english !== undefined) return english;
  return typeof fallback === 'string' && fallback.length > 0 ? fallback : key;
}

/** Fills {{name}} placeholders; unknown names stay as written. */
export function fillParams(text: string, params?: Record<string, string | number>): string {
  if (!params) return text;
  return text.replace(/\{\{\s*(\w+)\s*\}\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}
