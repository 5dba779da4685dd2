// Public surface of the ai feature (KevoAI): nothing outside uses it directly. Its dialog, panel
// and scan overlay are registered in ./register.ts and loaded on first use.
export {};
