// The OneDrive sign-in pop-up's landing page: MSAL's redirect bridge hands the answer in the page
// address to the window that opened the pop-up, and closes the pop-up.
import { broadcastResponseToMainFrame } from '@azure/msal-browser/redirect-bridge';

broadcastResponseToMainFrame().catch((error: unknown) => console.error('Error broadcasting response:', error));
