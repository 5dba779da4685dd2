// Where a relative image of the preview lives, and what kind of image it is.

/** Addresses the web view loads itself; they are shown unchanged. */
export function isDirectAddress(src: string): boolean {
  return (
    src === '' ||
    src.startsWith('http') ||
    src.startsWith('data:') ||
    src.startsWith('blob:') ||
    src.startsWith('asset://') ||
    src.startsWith('rizu://')
  );
}

const IMAGE_TYPES: Record<string, string> = {
  apng: 'image/apng',
  avif: 'image/avif',
  bmp: 'image/bmp',
  gif: 'image/gif',
  ico: 'image/x-icon',
  jpeg: 'image/jpeg',
  jpg: 'image/jpeg',
  png: 'image/png',
  svg: 'image/svg+xml',
  webp: 'image/webp',
};

/** The image type named by a file's extension, or null when the file is not an image. */
export function imageType(path: string): string | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  return IMAGE_TYPES[name.slice(dot + 1).toLowerCase()] ?? null;
}

function decodeSegment(segment: string): string {
  let decoded: string;
  try {
    decoded = decodeURIComponent(segment);
  } catch {
    decoded = segment;
  }
  // An encoded separator must not become a separator.
  if (/[/\\\u0000]/.test(decoded)) throw new Error(`Invalid image path segment: ${segment}`);
  return decoded;
}

const isRoot = (segment: string) => segment === '' || /^[A-Za-z]:$/.test(segment);

/**
 * Resolves an image address written in a document against the document's path.
 * Returns the path segments of the image file ("." dropped, ".." climbing, each segment
 * percent-decoded), or throws when the address cannot name a file.
 * An absolute document path keeps its root ("" for "/", or a drive such as "C:").
 */
export function resolveImageSegments(documentPath: string, address: string): string[] {
  const folder = documentPath.replace(/\\/g, '/').split('/').slice(0, -1);
  const bare = address.replace(/[?#].*$/, '');
  const rooted = folder.length > 0 && isRoot(folder[0]);
  const out = folder.filter((segment, i) => (i === 0 && rooted) || (segment !== '' && segment !== '.'));
  for (const raw of bare.split('/')) {
    if (raw === '' || raw === '.') continue;
    if (raw === '..') {
      if (out.length > (rooted ? 1 : 0)) out.pop();
      continue;
    }
    out.push(decodeSegment(raw));
  }
  if (out.length === 0 || (rooted && out.length === 1)) throw new Error(`No image file in "${address}"`);
  return out;
}
