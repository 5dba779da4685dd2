// The OneDrive sign-in pop-up's landing page: MSAL's redirect bridge hands the answer in the page
// address to the window that opened the pop-up, and closes the pop-up.
import { broadcastResponseToMainFrame } from '@azure/msal-browser/redirect-bridge';
import { createLogger } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

broadcastResponseToMainFrame().catch((error: unknown) => consoleLine.error('Error broadcasting response:', error));
