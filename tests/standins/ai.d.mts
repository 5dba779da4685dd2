import type { IncomingHttpHeaders } from 'node:http';

export type AgentKind = 'ollama' | 'gemini' | 'claude' | 'bedrock';

export interface AIStandinRequest {
  method: string;
  path: string;
  query: string;
  headers: IncomingHttpHeaders;
  body: any;
  agent: AgentKind | null;
  userPrompt: string;
  systemPrompt: string;
}

export interface AIStandinFault {
  agent?: AgentKind;
  status?: number;
  body?: unknown;
  delayMs?: number;
  times?: number;
}

export interface AIStandin {
  url: string;
  env: Record<string, string>;
  requests: AIStandinRequest[];
  respond: (req: AIStandinRequest) => string | Promise<string>;
  inject(fault: AIStandinFault): void;
  stop(): Promise<void>;
}

export function startAIStandin(): Promise<AIStandin>;
export function userPromptOf(agent: AgentKind | null, body: unknown): string;
export function systemPromptOf(agent: AgentKind | null, body: unknown): string;
