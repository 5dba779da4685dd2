// Renders chat messages off the page's thread, one after another; see ./messageRenderer.ts.
import { messageTree } from './messageMarkdown';
import type { MessageReply, MessageRequest } from './messageRenderer';

const tell = (reply: MessageReply) => self.postMessage(reply);

self.onmessage = (event: MessageEvent<MessageRequest>) => {
  const { id, text } = event.data;
  tell({ id, started: true });
  try {
    tell({ id, ...messageTree(text) });
  } catch (error) {
    // A message the renderer fails on (a stack overflow, say) is shown as written.
    tell({ id, failed: String(error) });
  }
};
