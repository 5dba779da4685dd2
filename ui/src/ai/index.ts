// Public surface of the ai feature (KevoAI). Its dialog, panel and scan overlay are registered in
// ./register.ts and loaded on first use.
export { register } from './register';
export type { KevoAIConfig } from './config';
/** Sends one request to the configured agent; loads the agents on first use. */
export const callAgent = async (systemPrompt: string, userPrompt: string, options?: { signal?: AbortSignal }) =>
  (await import('./agents')).callAgent(systemPrompt, userPrompt, options);
