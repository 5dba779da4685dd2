// What a running import shows: its title, the page it is on and whether that page is being
// recognised as an image, with the Cancel that stops it.
import { createStore } from 'zustand/vanilla';

export interface ImportProgressState {
  title: string;
  page: number;
  total: number;
  ocr: boolean;
  cancelling: boolean;
  cancel: (() => void) | null;
}

export const IDLE_PROGRESS: ImportProgressState = { title: '', page: 0, total: 0, ocr: false, cancelling: false, cancel: null };

export const importProgress = createStore<ImportProgressState>(() => IDLE_PROGRESS);
