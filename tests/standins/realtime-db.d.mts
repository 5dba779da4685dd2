export interface RealtimeDbStandIn {
  port: number;
  /** http://127.0.0.1:<port> */
  origin: string;
  /** The database URL a client gives the SDK (origin plus "?ns=<namespace>"). */
  url: string;
  getValue(path?: string): Promise<unknown>;
  waitForValue(path: string, done: (value: any) => boolean, timeoutMs?: number): Promise<any>;
  setValue(path: string, value: unknown): Promise<void>;
  stop(): Promise<void>;
}

/** rulesFile: a rules file ({"rules": ...}) every client is held to; without one, everything is allowed. */
export function startRealtimeDb(options?: { namespace?: string; timeoutMs?: number; rulesFile?: string }): Promise<RealtimeDbStandIn>;
