// Work put off to the next animation frame: however often it is asked for before the frame comes,
// it runs once then.

export interface FrameTask {
  /** Runs the work in the next frame, unless it is already waiting for it. */
  request(): void;
  /** The waiting run, if any, does not happen. */
  cancel(): void;
}

export function oncePerFrame(run: () => void): FrameTask {
  let frame = 0;
  return {
    request() {
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        run();
      });
    },
    cancel() {
      cancelAnimationFrame(frame);
      frame = 0;
    },
  };
}
