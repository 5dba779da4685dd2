// Public surface of the notes feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
