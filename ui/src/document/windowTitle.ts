import { lastSegment } from './record';

// The window title from the current file: an open note wins over a file path.
export const APP_TITLE = 'RizuRazede';

export interface TitleNote {
  title: string;
  hasUnsavedChanges: boolean;
}

export function computeWindowTitle(filePath: string | null, note: TitleNote | null): string {
  if (note) return `${note.hasUnsavedChanges ? '• ' : ''}${note.title} - ${APP_TITLE}`;
  if (filePath) return `${lastSegment(filePath)} - ${APP_TITLE}`;
  return APP_TITLE;
}
