// Checks that a translation table matches the English reference: the same leaf paths in the
// same order, every leaf a non-empty string, and the same placeholders and markup per key.

export interface Leaf {
  key: string;
  value: unknown;
}

/** Every leaf of a table in document order; a leaf is anything that is not a plain object. */
export function leafEntries(table: unknown, prefix = ''): Leaf[] {
  if (typeof table !== 'object' || table === null || Array.isArray(table)) {
    return [{ key: prefix, value: table }];
  }
  return Object.entries(table).flatMap(([name, value]) =>
    leafEntries(value, prefix ? `${prefix}.${name}` : name),
  );
}

const TOKEN = /\{\{[a-z_]+\}\}|<\/?[a-z]+>/gi;

/** The placeholders and tags of a text, sorted, so that a translation may reorder them. */
export function markupTokens(text: string): string[] {
  return (text.match(TOKEN) ?? []).sort();
}

export function checkTable(reference: unknown, table: unknown): string[] {
  const problems: string[] = [];
  const want = leafEntries(reference);
  const have = leafEntries(table);
  const wantKeys = want.map((l) => l.key);
  const haveKeys = new Set(have.map((l) => l.key));
  const wanted = new Set(wantKeys);
  for (const key of wantKeys) if (!haveKeys.has(key)) problems.push(`missing ${key}`);
  for (const l of have) if (!wanted.has(l.key)) problems.push(`unexpected ${l.key}`);
  if (problems.length === 0) {
    const firstMoved = have.findIndex((l, i) => l.key !== wantKeys[i]);
    if (firstMoved >= 0) problems.push(`out of order at ${have[firstMoved].key}, expected ${wantKeys[firstMoved]}`);
  }
  const byKey = new Map(have.map((l) => [l.key, l.value]));
  for (const { key, value: english } of want) {
    if (!byKey.has(key)) continue;
    const value = byKey.get(key);
    if (typeof value !== 'string' || value.length === 0) {
      problems.push(`${key} is not a non-empty string`);
    } else if (typeof english === 'string' && markupTokens(value).join() !== markupTokens(english).join()) {
      problems.push(`${key} changes placeholders or markup`);
    }
  }
  return problems;
}
