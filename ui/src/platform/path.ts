import { invokePlugin } from './bridge';

const p = <T>(cmd: string, args: Record<string, unknown> = {}) => invokePlugin<T>('path', cmd, args);

export const homeDir = () => p<string>('resolve_directory', { directory: 'Home' });
export const appDataDir = () => p<string>('resolve_directory', { directory: 'AppData' });
export const join = (...paths: string[]) => p<string>('join', { paths });
export const basename = (path: string, ext?: string) => p<string>('basename', { path, ext });
export const dirname = (path: string) => p<string>('dirname', { path });
export const extname = (path: string) => p<string>('extname', { path });
export const normalize = (path: string) => p<string>('normalize', { path });
export const resolve = (...paths: string[]) => p<string>('resolve', { paths });
export const isAbsolute = (path: string) => p<boolean>('is_absolute', { path });
