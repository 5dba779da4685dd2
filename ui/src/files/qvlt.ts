// The password-encrypted document format "QVLT02" and the older headerless form (read only).
//
// Current form: "QVLT02" | salt (16) | IV (16) | AES-256-CBC ciphertext with PKCS#7 padding.
// The key is PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes, 10,000 iterations, 32 bytes.
// Legacy form: the whole data is DES-ECB ciphertext (PKCS#7, block 8) under the first 8 password bytes.
//
// The functions are synchronous and pure; a failed decryption throws an Error whose message is
// the text to show the user. No key outlives the call.
import CryptoJS from 'crypto-js';
import { pbkdf2Sha256 } from './pbkdf2';

export const QVLT_MAGIC = 'QVLT02';
export const QVLT_EXTENSION = '.qvlt';
export const PBKDF2_ITERATIONS = 10_000;
const MAGIC_BYTES = new TextEncoder().encode(QVLT_MAGIC);
const SALT_LEN = 16;
const IV_LEN = 16;
const HEADER_LEN = MAGIC_BYTES.length + SALT_LEN + IV_LEN;
const AES_BLOCK = 16;
const DES_BLOCK = 8;

export const CURRENT_FORM_ERROR = 'Failed to decrypt secure QVLT file. Check password.';
export const LEGACY_FORM_ERROR = 'Failed to decrypt QVLT file. Invalid password or corrupted file.';
export const INVALID_PASSWORD_ERROR =
  'The password contains an invalid character (an unpaired surrogate) and cannot be used.';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// TextEncoder silently turns an unpaired surrogate into U+FFFD, which would let two different
// passwords open the same file; refuse such a password instead.
function passwordBytes(password: string): Uint8Array {
  if (LONE_SURROGATE.test(password)) throw new Error(INVALID_PASSWORD_ERROR);
  return new TextEncoder().encode(password);
}

function deriveKey(password: Uint8Array, salt: Uint8Array): Uint8Array {
  return pbkdf2Sha256(password, salt, PBKDF2_ITERATIONS);
}

function randomBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  globalThis.crypto.getRandomValues(out);
  return out;
}

// Big-endian 32-bit words, the layout the block ciphers work on. `length` must be a multiple of 4.
function toWords(bytes: Uint8Array): Int32Array {
  const words = new Int32Array(bytes.length >>> 2);
  for (let i = 0, j = 0; i < words.length; i++, j += 4) {
    words[i] = (bytes[j] << 24) | (bytes[j + 1] << 16) | (bytes[j + 2] << 8) | bytes[j + 3];
  }
  return words;
}

function toBytes(words: Int32Array, out: Uint8Array, offset: number): void {
  for (let i = 0, j = offset; i < words.length; i++, j += 4) {
    const w = words[i];
    out[j] = w >>> 24;
    out[j + 1] = (w >>> 16) & 0xff;
    out[j + 2] = (w >>> 8) & 0xff;
    out[j + 3] = w & 0xff;
  }
}

function wordArray(bytes: Uint8Array): CryptoJS.lib.WordArray {
  return CryptoJS.lib.WordArray.create(Array.from(toWords(bytes)), bytes.length);
}

// The block primitive of crypto-js, driven block by block over typed arrays: the chaining and the
// padding are done here, which keeps a megabyte well inside the time budget and lets decryption
// check the padding in full.
type BlockCipher = {
  encryptBlock(words: Int32Array, offset: number): void;
  decryptBlock(words: Int32Array, offset: number): void;
};

function aesCipher(key: Uint8Array, forEncryption: boolean): BlockCipher {
  const k = wordArray(key);
  const cipher = forEncryption ? CryptoJS.algo.AES.createEncryptor(k) : CryptoJS.algo.AES.createDecryptor(k);
  return cipher as unknown as BlockCipher;
}

function pkcs7Pad(data: Uint8Array, block: number): Uint8Array {
  const pad = block - (data.length % block);
  const out = new Uint8Array(data.length + pad);
  out.set(data);
  out.fill(pad, data.length);
  return out;
}

/** Length of the data without its PKCS#7 padding, or -1 when the padding is not valid. */
function pkcs7Unpadded(data: Uint8Array, block: number): number {
  if (data.length === 0 || data.length % block !== 0) return -1;
  const pad = data[data.length - 1];
  if (pad < 1 || pad > block) return -1;
  for (let i = data.length - pad; i < data.length; i++) if (data[i] !== pad) return -1;
  return data.length - pad;
}

/** Encrypts bytes into the current form under the password (any password, the empty one too). */
export function encryptUint8Array(plaintext: Uint8Array, password: string): Uint8Array<ArrayBuffer> {
  const salt = randomBytes(SALT_LEN);
  const key = deriveKey(passwordBytes(password), salt);
  const iv = randomBytes(IV_LEN);
  const words = toWords(pkcs7Pad(plaintext, AES_BLOCK));
  const aes = aesCipher(key, true);
  key.fill(0);
  const ivw = toWords(iv);
  let p0 = ivw[0], p1 = ivw[1], p2 = ivw[2], p3 = ivw[3];
  for (let o = 0; o < words.length; o += 4) {
    words[o] ^= p0;
    words[o + 1] ^= p1;
    words[o + 2] ^= p2;
    words[o + 3] ^= p3;
    aes.encryptBlock(words, o);
    p0 = words[o];
    p1 = words[o + 1];
    p2 = words[o + 2];
    p3 = words[o + 3];
  }
  const out = new Uint8Array(HEADER_LEN + words.length * 4);
  out.set(MAGIC_BYTES, 0);
  out.set(salt, MAGIC_BYTES.length);
  out.set(iv, MAGIC_BYTES.length + SALT_LEN);
  toBytes(words, out, HEADER_LEN);
  return out;
}

function isCurrentForm(data: Uint8Array): boolean {
  if (data.length < MAGIC_BYTES.length) return false;
  for (let i = 0; i < MAGIC_BYTES.length; i++) if (data[i] !== MAGIC_BYTES[i]) return false;
  return true;
}

function decryptCurrent(data: Uint8Array, password: string): Uint8Array<ArrayBuffer> {
  const salt = data.subarray(MAGIC_BYTES.length, MAGIC_BYTES.length + SALT_LEN);
  const iv = data.subarray(MAGIC_BYTES.length + SALT_LEN, HEADER_LEN);
  const body = data.subarray(HEADER_LEN);
  if (data.length < HEADER_LEN || body.length === 0 || body.length % AES_BLOCK !== 0) {
    throw new Error('ciphertext is missing or not a whole number of blocks');
  }
  const key = deriveKey(passwordBytes(password), salt);
  const aes = aesCipher(key, false);
  key.fill(0);
  const words = toWords(body);
  const ivw = toWords(iv);
  let p0 = ivw[0], p1 = ivw[1], p2 = ivw[2], p3 = ivw[3];
  for (let o = 0; o < words.length; o += 4) {
    const c0 = words[o], c1 = words[o + 1], c2 = words[o + 2], c3 = words[o + 3];
    aes.decryptBlock(words, o);
    words[o] ^= p0;
    words[o + 1] ^= p1;
    words[o + 2] ^= p2;
    words[o + 3] ^= p3;
    p0 = c0;
    p1 = c1;
    p2 = c2;
    p3 = c3;
  }
  const plain = new Uint8Array(body.length);
  toBytes(words, plain, 0);
  const n = pkcs7Unpadded(plain, AES_BLOCK);
  if (n < 0) throw new Error('bad padding');
  return plain.subarray(0, n);
}

function decryptLegacy(data: Uint8Array, password: string): Uint8Array<ArrayBuffer> {
  const pw = passwordBytes(password);
  if (pw.length === 0) throw new Error('Encryption key is required.');
  if (pw.length < 8) throw new Error('Encryption key must be at least 8 bytes long.');
  if (data.length === 0 || data.length % DES_BLOCK !== 0) throw new Error('Legacy decryption failed.');
  const des = CryptoJS.algo.DES.createDecryptor(wordArray(pw.subarray(0, 8))) as unknown as BlockCipher;
  const words = toWords(data);
  for (let o = 0; o < words.length; o += 2) des.decryptBlock(words, o);
  const plain = new Uint8Array(data.length);
  toBytes(words, plain, 0);
  const n = pkcs7Unpadded(plain, DES_BLOCK);
  if (n < 0) throw new Error('Legacy decryption failed.');
  return plain.subarray(0, n);
}

/** Decrypts either form. Throws an Error whose message is the user's text. */
export function decryptUint8Array(data: Uint8Array, password: string): Uint8Array<ArrayBuffer> {
  if (LONE_SURROGATE.test(password)) throw new Error(INVALID_PASSWORD_ERROR);
  if (isCurrentForm(data)) {
    try {
      return decryptCurrent(data, password);
    } catch (err) {
      console.error('New format decryption failed:', err instanceof Error ? err.message : err);
      throw new Error(CURRENT_FORM_ERROR);
    }
  }
  try {
    return decryptLegacy(data, password);
  } catch (err) {
    console.error('Legacy decryption failed:', err instanceof Error ? err.message : err);
    throw new Error(LEGACY_FORM_ERROR);
  }
}

/** The text as UTF-8 (no byte-order mark), encrypted into the current form. */
export function encryptTextToBytes(text: string, password: string): Uint8Array<ArrayBuffer> {
  return encryptUint8Array(new TextEncoder().encode(text), password);
}

/** Decrypts either form and decodes UTF-8 (invalid sequences replaced, a leading BOM dropped). */
export function decryptBytesToText(data: Uint8Array, password: string): string {
  return new TextDecoder('utf-8').decode(decryptUint8Array(data, password));
}

/**
 * Decrypts a document for the editor. Like `decryptBytesToText`, but text that is not valid UTF-8
 * is refused with the form's message: everything this format writes is UTF-8, so such bytes mean
 * a wrong password whose garbage happened to end in valid padding (about 1 in 256 wrong passwords).
 */
export function decryptDocumentText(data: Uint8Array, password: string): string {
  const plain = decryptUint8Array(data, password);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    console.error('Decrypted data is not UTF-8 text');
    throw new Error(isCurrentForm(data) ? CURRENT_FORM_ERROR : LEGACY_FORM_ERROR);
  }
}
