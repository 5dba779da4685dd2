/**
 * A copy of a piece cut from a larger text that does not share memory with it: a slice of a text
 * may keep the whole text alive for as long as the slice lives.
 */
export const detached = (text: string): string => JSON.parse(JSON.stringify(text)) as string;
