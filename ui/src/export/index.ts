// Public surface of the export feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
