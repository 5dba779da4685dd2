// Public surface of the git feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
