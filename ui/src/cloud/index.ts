// Public surface of the cloud feature. Its dialogs are registered in ./register.ts.
export { register } from './register';
