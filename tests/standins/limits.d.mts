export declare const HANG_LIMIT_MS: number;
