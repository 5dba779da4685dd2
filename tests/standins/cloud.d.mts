import type { IncomingMessage, ServerResponse } from 'node:http';

export interface StandinRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

export interface StandinFault {
  method?: string;
  path: string | RegExp;
  status?: number;
  retryAfter?: number;
  body?: unknown;
  delayMs?: number;
  drop?: boolean;
  times?: number;
}

export type StandinRole =
  | 'googleAccounts'
  | 'googleOAuth2'
  | 'googleApis'
  | 'dropboxWeb'
  | 'dropboxApi'
  | 'dropboxContent'
  | 'boxAccount'
  | 'boxApi'
  | 'boxUpload'
  | 'msLogin'
  | 'graph';

export interface StandinClient {
  clientId: string;
  clientSecret?: string;
  requireSecret?: boolean;
}

export interface CloudStandin {
  port: number;
  origin: string;
  /** VITE_* variable -> base address of its role. */
  env: Record<string, string>;
  endpoints: Record<StandinRole, string>;
  clients: Record<'google' | 'dropbox' | 'box' | 'onedrive', StandinClient>;
  requests: StandinRequest[];
  route(
    method: string,
    role: StandinRole,
    pattern: RegExp,
    handler: (req: IncomingMessage, res: ServerResponse, url: URL, body: Buffer, match: RegExpExecArray, provider: string) => unknown,
  ): void;
  send(res: ServerResponse, req: IncomingMessage, status: number, body?: unknown, headers?: Record<string, string>): void;
  bearer(req: IncomingMessage, res: ServerResponse, provider: string): { provider: string; clientId: string } | null;
  /** Page sizes of the listings; lower them to exercise continuation. */
  limits: { dropbox: number; box: number; graph: number };
  dropbox: { entries: Map<string, { tag: string; id: string; name: string; path_display: string; content?: Buffer }> };
  box: { items: Map<string, { type: string; id: string; name: string; parent: string | null; content?: Buffer }> };
  graph: { items: Map<string, { id: string; name: string; parent: string | null; folder?: boolean; content?: Buffer; mimeType?: string }> };
  drive: {
    files: Map<string, { id: string; name: string; mimeType: string; parents: string[]; content: Buffer; modifiedTime: string; trashed: boolean }>;
    create(meta: { name: string; mimeType?: string; parents?: string[] }, content?: string | Uint8Array): { id: string };
  };
  setConsent(mode: 'approve' | 'deny' | 'wrong-state'): void;
  onAuthorize(fn: ((info: { provider: string; query: Record<string, string> }) => void) | null): void;
  inject(fault: StandinFault): void;
  issueTokens(provider: string, scope?: string): { access: string; refresh: string };
  expireAccessTokens(): void;
  isRevoked(token: string): boolean;
  requestsTo(pathPart: string): StandinRequest[];
  stop(): Promise<void>;
}

export const ROLES: Record<StandinRole, [string, string]>;
export function startCloudStandin(options?: {
  clients?: Partial<Record<'google' | 'dropbox' | 'box' | 'onedrive', StandinClient>>;
  accessTokenLifetime?: number;
  limits?: Partial<{ dropbox: number; box: number; graph: number }>;
}): Promise<CloudStandin>;
