// Public surface of the dialogs feature: nothing outside uses it directly. Its dialogs are
// registered in ./register.ts.
export {};
