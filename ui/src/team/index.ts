// Public surface of the team feature: its panel is registered in ./register.ts.
export { register } from './register';
