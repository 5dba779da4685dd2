import { invokePlugin } from './bridge';

const w = <T>(cmd: string, args: Record<string, unknown> = {}) =>
  invokePlugin<T>('window', cmd, { label: 'main', ...args });

export const setTitle = (title: string) => w<null>('set_title', { value: title });
export const title = () => w<string>('title');
export const close = () => w<null>('close');
export const minimize = () => w<null>('minimize');
export const maximize = () => w<null>('maximize');
export const isMaximized = () => w<boolean>('is_maximized');
