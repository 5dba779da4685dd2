import { invokePlugin } from './bridge';

/** Physical pixels, as the window service reports them. */
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}

const w = <T>(cmd: string, args: Record<string, unknown> = {}) =>
  invokePlugin<T>('window', cmd, { label: 'main', ...args });

export const setTitle = (title: string) => w<null>('set_title', { value: title });
export const title = () => w<string>('title');
export const close = () => w<null>('close');
export const minimize = () => w<null>('minimize');
export const maximize = () => w<null>('maximize');
export const toggleMaximize = () => w<null>('internal_toggle_maximize');
export const show = () => w<null>('show');
export const hide = () => w<null>('hide');
/** Logical pixels. */
export const setSize = (width: number, height: number) => w<null>('set_size', { value: { width, height } });
/** Logical pixels. */
export const setPosition = (x: number, y: number) => w<null>('set_position', { value: { x, y } });
export const innerSize = () => w<PhysicalSize>('inner_size');
export const outerPosition = () => w<PhysicalPosition>('outer_position');
export const scaleFactor = () => w<number>('scale_factor');
export const isMaximized = () => w<boolean>('is_maximized');
export const isMinimized = () => w<boolean>('is_minimized');
export const isVisible = () => w<boolean>('is_visible');
