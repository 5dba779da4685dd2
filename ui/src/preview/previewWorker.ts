// Renders the preview off the main thread; see renderProtocol.ts.
import { createRenderSession, type RenderRequest } from './renderProtocol';

const render = createRenderSession();

self.onmessage = (event: MessageEvent<RenderRequest>) => {
  self.postMessage(render(event.data));
};
