// The language dialog (picking, importing and the English template), drawn by the dialog host and
// registered in ./register.ts: nothing outside uses it directly.
export {};
