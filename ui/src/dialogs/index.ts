// Public surface of the dialogs feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
export type { ExtraAction, ExtraHook } from './extraHooks';
