// Public surface of the team feature: nothing outside uses it directly. Its panel is registered
// in ./register.ts.
export {};
