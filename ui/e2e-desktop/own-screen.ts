// Run before each desktop test file (setupFiles): the file gets an X display of its own, so that
// files run side by side never share a screen, a keyboard focus or a pointer — trusted input
// (xdotool) goes to the one window on that display. Everything the file starts (the driver, the
// program, xdotool) inherits DISPLAY from this process.
import { afterAll } from 'vitest';
import { startScreen } from './screen';

// The window opens at its configured 1850 by 900 on a screen that holds it.
const screen = await startScreen(1920, 1080);
process.env.DISPLAY = screen.display;
process.once('exit', () => screen.stop());
afterAll(() => screen.stop());
