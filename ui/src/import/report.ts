// Usage reports of the imports: the analytics chunk loads with the first report, which it keeps
// to itself without the user's consent.
export function reportImportError(message: string): void {
  import('../analytics').then((m) => m.trackError('import', message), () => {});
}
