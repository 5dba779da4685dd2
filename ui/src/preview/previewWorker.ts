// Renders the preview off the main thread; see renderProtocol.ts. A large change (the first
// text, an opened file) is rendered from its start outward in steps, each answered at once, so
// the top shows early; between steps a newer text takes over. Parts of the pipeline that a
// step may need (math, emoji) are loaded before it, and start loading as soon as the text is in.
import { loadPartsFor } from './pipeline';
import { createRenderSession, sendReply, type RenderRequest, type WorkerMessage } from './renderProtocol';
import { renderSteps } from './renderSteps';

const render = createRenderSession();
let latest: RenderRequest | null = null;
let running = false;
let last: string | null = null;
/** The whole text of the last request. */
let requested: string | null = null;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const tell = (message: WorkerMessage) => self.postMessage(message);
const working = (part: string) => tell({ working: part });

async function run(): Promise<void> {
  running = true;
  while (latest !== null) {
    const request = latest;
    latest = null;
    // Loaded meanwhile; a failure shows when a step waits for it.
    loadPartsFor(request.text)?.catch(() => undefined);
    // A worker asked to tell where it works is looking for a part that stuck: the top is shown
    // already, so the text is rendered whole, and the part is found within one budget.
    const steps = request.watch ? [request.text] : renderSteps(last, request.text);
    // A text that changed a little while a large one was rendered in steps (a key typed) goes on
    // from the step reached, or typing would keep the rest from ever being rendered.
    if (steps.length > 1 && last !== null && requested !== null && renderSteps(requested, request.text).length === 1) {
      while (steps.length > 1 && steps[0].length <= last.length) steps.shift();
    }
    requested = request.text;
    for (let i = 0; i < steps.length; i++) {
      const loading = loadPartsFor(steps[i]);
      if (loading) await loading;
      tell({ rendering: true });
      let reply;
      try {
        reply = render({ text: steps[i], skip: request.skip, skipSeconds: request.skipSeconds }, request.watch ? working : undefined);
      } catch (error) {
        // A text the renderer fails on (a stack overflow on deep raw HTML, say) is told to the
        // page, which starts a new worker to find the part; this one renders nothing more.
        self.onmessage = null;
        tell({ failed: String(error) });
        return;
      }
      tell(sendReply(reply));
      last = steps[i];
      if (i === steps.length - 1) break;
      await nextTask();
      if (latest !== null) break;
    }
  }
  running = false;
}

// A fresh worker renders its first text several times slower than a warm one: its code is not
// compiled yet, and the pipeline sets itself up on first use. Until the first text comes (the
// worker starts before the page's own code has loaded) it renders a sample of common Markdown, a
// piece per task, with a session of its own that is dropped after; a text that comes meanwhile
// waits for one piece at most.
const SAMPLE = [
  '# Notes\n\nSome *emphasis*, **strong**, ~~struck~~, a [link](https://example.org/a "title") and `code`.\n\n' +
    '- item one\n- item **two**\n  - nested\n\n1. first\n2. second\n\n| Name | Value |\n|:-----|------:|\n| one | `1` |\n',
  '## More\n\n- [x] done\n- [ ] open\n\n> A quote and <https://example.org>.\n\n---\n\n![image](picture.png)\n\n' +
    '```js\nconst answer = 42;\n```\n\nA note[^1], <kbd>Ctrl</kbd>, a [reference][ref].\n\n[^1]: The note.\n\n[ref]: https://example.org/ref\n',
];

async function warmUp(): Promise<void> {
  for (const text of SAMPLE) {
    if (running || latest !== null) return;
    createRenderSession()({ text });
    await nextTask();
  }
}

self.onmessage = (event: MessageEvent<RenderRequest>) => {
  latest = event.data;
  // A part of the pipeline that fails to load is thrown from a task of its own, so that the page
  // sees the worker fail (and renders on its own thread) instead of waiting for an answer.
  if (!running)
    run().catch((error: unknown) =>
      setTimeout(() => {
        throw error;
      }),
    );
};

// A text sent before this worker had loaded is taken first: its message is the next task.
setTimeout(() => void warmUp().catch(() => undefined));
