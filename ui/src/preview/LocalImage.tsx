import { createContext, useContext, useEffect, useState, type CSSProperties, type ImgHTMLAttributes } from 'react';
import { createLogger, fs, isDesktopApp } from '../platform';
import { imageType, isDirectAddress, resolveImageSegments } from './localImagePath';

const log = createLogger('', { always: true });

/** The open document's place, against which relative images are resolved. */
export interface DocumentLocation {
  currentFilePath: string | null;
  currentDirHandle: FileSystemDirectoryHandle | null;
}

export const DocumentLocationContext = createContext<DocumentLocation>({
  currentFilePath: null,
  currentDirHandle: null,
});

function typedBlob(data: BlobPart, path: string): Blob {
  const type = imageType(path);
  if (!type) throw new Error(`Not an image file: ${path}`);
  return new Blob([data], { type });
}

async function readDesktopImage(filePath: string, src: string): Promise<Blob> {
  const path = resolveImageSegments(filePath, src).join('/');
  if (!imageType(path)) throw new Error(`Not an image file: ${path}`);
  const bytes = await fs.readFile(path);
  return typedBlob(bytes as Uint8Array<ArrayBuffer>, path);
}

async function readBrowserImage(dir: FileSystemDirectoryHandle, filePath: string, src: string): Promise<Blob> {
  const segments = resolveImageSegments(filePath, src).filter((s) => s !== '');
  const name = segments.pop()!;
  if (!imageType(name)) throw new Error(`Not an image file: ${name}`);
  let folder = dir;
  for (const segment of segments) folder = await folder.getDirectoryHandle(segment);
  const file = await (await folder.getFileHandle(name)).getFile();
  return typedBlob(file, name);
}

/** Reads a relative image of the open document; null when it is not to be resolved. */
export async function loadLocalImage(src: string, where: DocumentLocation): Promise<Blob | null> {
  if (isDirectAddress(src) || !where.currentFilePath) return null;
  if (isDesktopApp()) {
    try {
      return await readDesktopImage(where.currentFilePath, src);
    } catch (error) {
      log.error('Failed to load Desktop fs core for image resolution:', error);
      return null;
    }
  }
  if (!where.currentDirHandle) return null;
  try {
    return await readBrowserImage(where.currentDirHandle, where.currentFilePath, src);
  } catch (error) {
    log.warn('Failed to resolve web local image:', error);
    return null;
  }
}

/** Whether a relative image will be read from the open document's folder rather than fetched. */
function readsLocally(src: string, where: DocumentLocation): boolean {
  if (isDirectAddress(src) || !where.currentFilePath) return false;
  return isDesktopApp() || where.currentDirHandle !== null;
}

type LocalImageProps = Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'> & { src?: string | Blob; node?: unknown };

/** Every image of the preview: relative addresses are read from the open document's folder. */
export function LocalImage({ src, style, node: _node, ...rest }: LocalImageProps) {
  const written = typeof src === 'string' ? src : '';
  const where = useContext(DocumentLocationContext);
  const { currentFilePath, currentDirHandle } = where;
  // url null: the read failed, and the written address is shown.
  const [resolved, setResolved] = useState<{ for: string; url: string | null } | null>(null);

  useEffect(() => {
    let active = true;
    let url: string | undefined;
    void loadLocalImage(written, { currentFilePath, currentDirHandle }).then((blob) => {
      if (!active) return;
      if (blob) url = URL.createObjectURL(blob);
      setResolved({ for: written, url: url ?? null });
    });
    return () => {
      active = false;
      if (url) URL.revokeObjectURL(url);
      setResolved(null);
    };
  }, [written, currentFilePath, currentDirHandle]);

  // While a local image is being read it has no address: the written one would first be asked of
  // the page's own server, which has no such file. On the desktop a relative image waits for the
  // document's place too (the start's document is shown before its path is known).
  const settled = resolved && resolved.for === written ? resolved : null;
  const unplaced = isDesktopApp() && !isDirectAddress(written) && !currentFilePath;
  const shown = unplaced ? undefined : settled ? (settled.url ?? written) : readsLocally(written, where) ? undefined : written;
  const merged: CSSProperties = { maxWidth: '100%', ...style };
  return <img {...rest} src={shown || undefined} style={merged} />;
}
