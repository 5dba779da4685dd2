// One note glue per application store, shared by the mount, the sidebar and the dialogs.
import type { AppStore } from '../app';
import { createNoteGlue, type NoteGlue } from './glue';

const glues = new WeakMap<AppStore, NoteGlue>();

export function glueFor(store: AppStore): NoteGlue {
  let glue = glues.get(store);
  if (!glue) {
    glue = createNoteGlue(store);
    glues.set(store, glue);
  }
  return glue;
}
