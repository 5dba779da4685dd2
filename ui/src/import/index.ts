// Public surface of the import feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
