// The API hosting dialog's fields. They live as long as the page: filled once from what is stored,
// at start-up, and kept between openings of the dialog.
import { createLogger } from '../platform';
import { DEFAULT_AI_CONFIG, errorText, readStoredConfig, type KevoAIConfig } from './config';

const log = createLogger('', { always: true });

let fields: KevoAIConfig = { ...DEFAULT_AI_CONFIG };
let filling: Promise<void> | null = null;
let filled = false;

/** Reads the stored record into the fields, once; settles (never fails) when the fields show it. */
export function fillConfigFields(): Promise<void> {
  filling ??= readStoredConfig(DEFAULT_AI_CONFIG)
    .then((stored) => {
      fields = stored;
    })
    .catch((err) => log.warn('Could not load API config init:', errorText(err)))
    .finally(() => {
      filled = true;
    });
  return filling;
}

/** Whether the stored record has been read (or failed to be): until then nothing may be saved. */
export const configFieldsFilled = (): boolean => filled;

export const configFields = (): KevoAIConfig => fields;

export function setConfigFields(next: KevoAIConfig): void {
  fields = next;
}

/** Tests: forget the fields, as a new page would. */
export function resetConfigDialogFields(): void {
  fields = { ...DEFAULT_AI_CONFIG };
  filling = null;
  filled = false;
}
