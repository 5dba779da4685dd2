// How long a test waits for something before only a hang explains it. A busy machine (a build,
// browsers, a CPU load generator beside the tests) makes every step many times slower than on a
// quiet one, so the bound is far above what a step needs there; a passing run never waits it out.
export const HANG_LIMIT_MS = 120_000;
