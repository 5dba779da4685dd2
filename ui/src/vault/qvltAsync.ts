// The current "QVLT02" form through the platform's Web Crypto: the same bytes as the synchronous
// codec (PBKDF2-HMAC-SHA-256, 10,000 iterations, AES-256-CBC with PKCS#7), but the key derivation
// and the cipher run off the script thread, so many small messages never freeze the interface.
// The headerless legacy form is not read here.
const MAGIC = new TextEncoder().encode('QVLT02');
const SALT_LEN = 16;
const IV_LEN = 16;
const HEADER_LEN = MAGIC.length + SALT_LEN + IV_LEN;
const ITERATIONS = 10_000;
export const ASYNC_DECRYPT_ERROR = 'Failed to decrypt secure QVLT file. Check password.';

async function aesKey(password: string, salt: Uint8Array<ArrayBuffer>, usage: KeyUsage): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: ITERATIONS },
    base,
    { name: 'AES-CBC', length: 256 },
    false,
    [usage],
  );
}

export async function encryptTextAsync(text: string, password: string): Promise<Uint8Array<ArrayBuffer>> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_LEN));
  const iv = crypto.getRandomValues(new Uint8Array(IV_LEN));
  const key = await aesKey(password, salt, 'encrypt');
  const body = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-CBC', iv }, key, new TextEncoder().encode(text)));
  const out = new Uint8Array(HEADER_LEN + body.length);
  out.set(MAGIC, 0);
  out.set(salt, MAGIC.length);
  out.set(iv, MAGIC.length + SALT_LEN);
  out.set(body, HEADER_LEN);
  return out;
}

/** Decrypts the current form; throws an Error with the user's text when it cannot. */
export async function decryptTextAsync(data: Uint8Array, password: string): Promise<string> {
  const magicOk = data.length > HEADER_LEN && MAGIC.every((b, i) => data[i] === b);
  const body = data.slice(HEADER_LEN);
  if (!magicOk || body.length % 16 !== 0) throw new Error(ASYNC_DECRYPT_ERROR);
  try {
    const key = await aesKey(password, data.slice(MAGIC.length, MAGIC.length + SALT_LEN), 'decrypt');
    const plain = await crypto.subtle.decrypt({ name: 'AES-CBC', iv: data.slice(MAGIC.length + SALT_LEN, HEADER_LEN) }, key, body);
    // Everything this format writes is UTF-8: other bytes mean a wrong key whose garbage happened
    // to end in valid padding.
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    throw new Error(ASYNC_DECRYPT_ERROR);
  }
}
