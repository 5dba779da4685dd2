export { EditorPane } from './EditorPane';
export { runEditorCommand, type CommandTarget } from './commands';
export type { Edit, EditCommand } from './session';
export { INSERTERS } from './inserters';
export { editorScrollElement } from './surface';
