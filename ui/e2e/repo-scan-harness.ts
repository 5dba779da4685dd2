// The documentation action's browser scan, bundled into a page by the browser tests.
import { scanRepositoryWeb } from '../src/ai/repoScanner';

(window as unknown as Record<string, unknown>).scanRepositoryWeb = scanRepositoryWeb;
