// Public surface of the ai feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
