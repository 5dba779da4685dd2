// The Extra dialog's import and transfer tiles are served by other features. A feature registers
// its action under the tile's name with `registerIntegrations` (from its register.ts); without one,
// a dialog registered under the tile's kind is opened; without either, the tile says the feature
// is not available.
import type { AppStore } from '../app';

export type ExtraHook = 'import-url' | 'import-docx' | 'import-pdf' | 'transfer';
export type ExtraAction = (store: AppStore) => void | Promise<void>;

declare module '../app/plugins' {
  interface Integrations {
    'import-url': ExtraAction;
    'import-docx': ExtraAction;
    'import-pdf': ExtraAction;
    transfer: ExtraAction;
  }
}
