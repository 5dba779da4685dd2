// The notes feature's own small state: the sidebar's reload counter (raised after each save of the
// open note) and the connected providers last found for the save and export dialogs.
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';

export interface ConnectedProvider {
  name: string;
  displayName: string;
  icon: string;
}

export interface NotesUiState {
  refreshTrigger: number;
  connectedProviders: ConnectedProvider[];
}

export const notesState = createStore<NotesUiState>(() => ({ refreshTrigger: 0, connectedProviders: [] }));

export const useNotesState = <T,>(pick: (s: NotesUiState) => T): T => useStore(notesState, pick);

export function raiseRefreshTrigger(): number {
  const next = notesState.getState().refreshTrigger + 1;
  notesState.setState({ refreshTrigger: next });
  return next;
}
