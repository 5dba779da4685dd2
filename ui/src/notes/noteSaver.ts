// Save and Save As of an open note: both store the note where it is (the note glue checks a note
// of a local folder against its file first).
import type { Saver } from '../app';
import { glueFor } from './glueFor';

const noteSaver: Saver = {
  save: (store) => glueFor(store).saveCurrentCloudNote(),
  saveAs: (store) => glueFor(store).saveCurrentCloudNote(),
};
export default noteSaver;
