// Public surface of the dialogs feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
export { registerExtraActions, type ExtraAction, type ExtraHook } from './extraHooks';
