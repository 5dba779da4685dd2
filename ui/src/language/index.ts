// The language dialog (picking, importing and the English template); drawn by the dialog host.
export { register } from './register';
