import { GOOGLE_ACCOUNTS_DEFAULT } from './identityScript';

// Every base address of a hosted service comes from here. Test builds override them with
// VITE_* variables; a release build (no override set) uses the defaults.
function pick(override: string | undefined, fallback: string): string {
  return override && override.length > 0 ? override : fallback;
}

const env = import.meta.env;

export const ENDPOINTS = {
  releaseRecord: pick(env.VITE_RELEASE_URL, './release/latest.json'),
  // The deployment's realtime database (build-time setting APP_FIREBASE_DATABASE_URL); empty when
  // the build carries none, which leaves the chat and analytics unconfigured.
  firebaseDatabase: pick(env.VITE_FIREBASE_DATABASE_URL, env.APP_FIREBASE_DATABASE_URL ?? ''),
  // The CORS proxy of browser-mode git; an override of "none" means requests go straight to the
  // git server. Users can change it (ui/src/git/proxySettings.ts).
  gitCorsProxy: env.VITE_GIT_CORS_PROXY === 'none' ? '' : pick(env.VITE_GIT_CORS_PROXY, 'https://cors.isomorphic-git.org'),
  // Cloud identity and storage hosts, by role. Test builds point them at loopback stand-ins.
  googleAccounts: pick(env.VITE_GOOGLE_ACCOUNTS_URL, GOOGLE_ACCOUNTS_DEFAULT),
  googleOAuth2: pick(env.VITE_GOOGLE_OAUTH2_URL, 'https://oauth2.googleapis.com'),
  googleApis: pick(env.VITE_GOOGLE_APIS_URL, 'https://www.googleapis.com'),
  dropboxWeb: pick(env.VITE_DROPBOX_WEB_URL, 'https://www.dropbox.com'),
  dropboxApi: pick(env.VITE_DROPBOX_API_URL, 'https://api.dropboxapi.com'),
  dropboxContent: pick(env.VITE_DROPBOX_CONTENT_URL, 'https://content.dropboxapi.com'),
  boxAccount: pick(env.VITE_BOX_ACCOUNT_URL, 'https://account.box.com'),
  boxApi: pick(env.VITE_BOX_API_URL, 'https://api.box.com'),
  boxUpload: pick(env.VITE_BOX_UPLOAD_URL, 'https://upload.box.com'),
  msLogin: pick(env.VITE_MS_LOGIN_URL, 'https://login.microsoftonline.com'),
  graph: pick(env.VITE_GRAPH_URL, 'https://graph.microsoft.com'),
  // The notes library's connectivity probe (a HEAD request); empty means the page's own
  // "/favicon.ico", so nothing outside the program's origin is asked.
  connectivityProbe: env.VITE_CONNECTIVITY_PROBE_URL ?? '',
  // Hosted AI agents (the local Ollama server's address is a user setting).
  geminiApi: pick(env.VITE_GEMINI_API_URL, 'https://generativelanguage.googleapis.com'),
  anthropicApi: pick(env.VITE_ANTHROPIC_API_URL, 'https://api.anthropic.com'),
  // The OCR engine's worker, core and English data: the program's own "ocr/" folder (copied from
  // the installed packages at build time); each file is checked against a pinned digest before it
  // is used (ui/src/import/ocrAssets.ts). Nothing is downloaded from outside.
  ocrAssets: pick(env.VITE_OCR_ASSETS_URL, './ocr/'),
} as const;
