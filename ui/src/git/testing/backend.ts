// For tests of the whole window: whether git has chosen and attached the page's backend (its mount
// does so once, reading the stored credentials), so that a test can let that finish before its page
// goes away.
import type { AppStore } from '../../app';
import { gitRuntimeFor } from '../runtime';

export const gitBackendAttached = (store: AppStore): boolean => gitRuntimeFor(store).git.getState().backend !== null;
