// "/"-separated path functions of the in-browser file system.

export function join(...parts: string[]): string {
  return parts.filter((p) => p !== '').join('/').replace(/\/+/g, '/');
}

export function relative(from: string, to: string): string {
  const a = from.split('/').filter(Boolean);
  const b = to.split('/').filter(Boolean);
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return b.slice(i).join('/');
}

export function dirname(path: string): string {
  const segments = path.split('/').filter(Boolean);
  segments.pop();
  if (path.startsWith('/')) return `/${segments.join('/')}`;
  return segments.length ? segments.join('/') : '.';
}

export function basename(path: string): string {
  const segments = path.split('/').filter(Boolean);
  return segments.length ? segments[segments.length - 1] : '';
}

export function extname(path: string): string {
  const last = path.slice(path.lastIndexOf('/') + 1);
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(dot) : '';
}
