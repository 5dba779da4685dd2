// The Extra dialog's import and transfer tiles are served by other features. A feature hands
// its action in here (from its register.ts); without one, a dialog registered under the tile's
// kind is opened; without either, the tile says the feature is not available.
import type { AppStore } from '../app';

export type ExtraHook = 'import-url' | 'import-docx' | 'import-pdf' | 'transfer';
export type ExtraAction = (store: AppStore) => void | Promise<void>;

const actions = new Map<ExtraHook, ExtraAction>();

/** Registers the actions behind Extra tiles; a later registration wins. */
export function registerExtraActions(map: Partial<Record<ExtraHook, ExtraAction>>): void {
  for (const [hook, action] of Object.entries(map) as Array<[ExtraHook, ExtraAction | undefined]>) {
    if (action) actions.set(hook, action);
  }
}

export function extraAction(hook: ExtraHook): ExtraAction | undefined {
  return actions.get(hook);
}
