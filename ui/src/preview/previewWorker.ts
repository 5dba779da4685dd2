// Renders the preview off the main thread; see renderProtocol.ts. A large change (the first
// text, an opened file) is rendered from its start outward in steps, each answered at once, so
// the top shows early; between steps a newer text takes over.
import { createRenderSession, renderSteps, type RenderRequest } from './renderProtocol';

const render = createRenderSession();
let latest: string | null = null;
let running = false;
let last: string | null = null;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function run(): Promise<void> {
  running = true;
  while (latest !== null) {
    const text = latest;
    latest = null;
    const steps = renderSteps(last, text);
    for (let i = 0; i < steps.length; i++) {
      self.postMessage(render({ text: steps[i] }));
      last = steps[i];
      if (i === steps.length - 1) break;
      await nextTask();
      if (latest !== null) break;
    }
  }
  running = false;
}

self.onmessage = (event: MessageEvent<RenderRequest>) => {
  latest = event.data.text;
  if (!running) void run();
};
