// Set up before every desktop test file: a test during which a program it started dies of a
// crash fails, naming the signal, even when everything the test checked held.
import { afterAll, afterEach } from 'vitest';
import { takeCrashes } from './desktop';

const check = (during: string) => {
  const crashes = takeCrashes();
  if (crashes.length) throw new Error(`${crashes.join('; ')} during ${during}`);
};

afterEach((context) => check(`"${context.task.name}"`));
// The runner hands an afterAll hook its context (taken apart, as it requires) and then the suite.
afterAll(({}, suite) => check(`the hooks of ${suite.name}`));
