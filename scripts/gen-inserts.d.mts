export type BlockOptions = { lead?: number; tail?: number; blanks?: Record<number, number> };
export const PLACEHOLDERS: Record<string, string>;
export const BLOCKS: Record<string, [string, BlockOptions]>;
export function extractInserts(markdown: string, blocks?: Record<string, [string, BlockOptions]>): Record<string, string>;
export function serialize(inserts: Record<string, string>): string;
