// Byte payloads cross the bridge as base64 text. The engine's own Uint8Array base64 methods are
// used where they exist (several times faster on large files); the fallbacks give the same text.
type Base64Native = {
  toBase64?: (this: Uint8Array) => string;
};
type Base64NativeStatic = {
  fromBase64?: (text: string) => Uint8Array;
};

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const CODES = Uint8Array.from(ALPHABET, (c) => c.charCodeAt(0));
const PAD = 61; // "="

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (Uint8Array.prototype as unknown as Base64Native).toBase64;
  if (native) return native.call(bytes);
  const n = bytes.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let i = 0;
  let j = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[j++] = CODES[v >> 18];
    out[j++] = CODES[(v >> 12) & 63];
    out[j++] = CODES[(v >> 6) & 63];
    out[j++] = CODES[v & 63];
  }
  if (i < n) {
    const two = i + 1 < n;
    const v = (bytes[i] << 16) | ((two ? bytes[i + 1] : 0) << 8);
    out[j++] = CODES[v >> 18];
    out[j++] = CODES[(v >> 12) & 63];
    out[j++] = two ? CODES[(v >> 6) & 63] : PAD;
    out[j++] = PAD;
  }
  return new TextDecoder().decode(out);
}

export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64NativeStatic).fromBase64;
  if (native) return native(text);
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}
