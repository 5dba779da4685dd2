// The editor pane on its own application state, bundled into a page by the browser tests: the
// same <EditorPane> the root mounts, with the document the state holds readable from the page.
import { createRoot } from 'react-dom/client';
import { TestRoot, createAppStore } from '../src/app';
import { EditorPane } from '../src/editor';

const store = createAppStore({ text: '' });
(window as unknown as Record<string, unknown>).editorDocument = () => store.getState().text;

createRoot(document.getElementById('harness')!).render(
  <TestRoot store={store}>
    <div className="editor-preview-container-horizontal" style={{ height: '90vh' }}>
      <EditorPane isEditFull />
    </div>
  </TestRoot>,
);
