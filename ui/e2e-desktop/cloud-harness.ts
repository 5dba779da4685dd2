// The desktop sign-in road for the desktop tests: the shared OAuth engine with the Box adapter on
// `window.cloudDesktop`. Built with esbuild (build settings of a test build) and run in the real
// program's page by the WebDriver session.
import { getSharedOAuthManager } from '../src/cloud/auth/desktop';
import { BoxOAuthProvider } from '../src/cloud/auth/providers';

(window as unknown as Record<string, unknown>).cloudDesktop = {
  engine(box: { clientId: string; clientSecret: string; authorizationUrl: string; tokenUrl: string }) {
    const engine = getSharedOAuthManager();
    if (!engine.getProvider('box')) engine.registerProvider(new BoxOAuthProvider({ ...box, scope: ['root_readwrite'], enabled: true }));
    return engine;
  },
};
