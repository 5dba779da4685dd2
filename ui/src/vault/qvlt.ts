// The password-encrypted document format "QVLT02" and the older headerless form (read only).
//
// Current form: "QVLT02" | salt (16) | IV (16) | AES-256-CBC ciphertext with PKCS#7 padding.
// The key is PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes, 10,000 iterations, 32 bytes.
// Legacy form: the whole data is DES-ECB ciphertext (PKCS#7, block 8) under the first 8 password bytes.
//
// The functions are synchronous and pure; a failed decryption throws an Error whose message is
// the text to show the user. No key outlives the call.
import CryptoJS from 'crypto-js';
import { createLogger } from '../platform';
import { pbkdf2Sha256 } from './pbkdf2';
import { readWord, writeWord } from './words';

const log = createLogger('', { always: true });

export const QVLT_MAGIC = 'QVLT02';
export { QVLT_EXTENSION } from './qvltName';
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

// Big-endian 32-bit words, the layout the block ciphers work on.
function toWords(bytes: Uint8Array): Int32Array {
  const words = new Int32Array(bytes.length >>> 2);
  for (let i = 0; i < words.length; i++) words[i] = readWord(bytes, i * 4);
  return words;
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
  const aes = aesCipher(key, true);
  key.fill(0);
  // The output holds the header, then the plaintext with its PKCS#7 padding, encrypted in place.
  const pad = AES_BLOCK - (plaintext.length % AES_BLOCK);
  const out = new Uint8Array(HEADER_LEN + plaintext.length + pad);
  out.set(MAGIC_BYTES, 0);
  out.set(salt, MAGIC_BYTES.length);
  out.set(iv, MAGIC_BYTES.length + SALT_LEN);
  out.set(plaintext, HEADER_LEN);
  out.fill(pad, HEADER_LEN + plaintext.length);
  const block = new Int32Array(4);
  const ivw = toWords(iv);
  block.set(ivw);
  for (let o = HEADER_LEN; o < out.length; o += AES_BLOCK) {
    block[0] ^= readWord(out, o);
    block[1] ^= readWord(out, o + 4);
    block[2] ^= readWord(out, o + 8);
    block[3] ^= readWord(out, o + 12);
    aes.encryptBlock(block, 0);
    writeWord(out, o, block[0]);
    writeWord(out, o + 4, block[1]);
    writeWord(out, o + 8, block[2]);
    writeWord(out, o + 12, block[3]);
  }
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
  const plain = new Uint8Array(body.length);
  const block = new Int32Array(4);
  let p0 = readWord(iv, 0), p1 = readWord(iv, 4), p2 = readWord(iv, 8), p3 = readWord(iv, 12);
  for (let o = 0; o < body.length; o += AES_BLOCK) {
    const c0 = readWord(body, o), c1 = readWord(body, o + 4), c2 = readWord(body, o + 8), c3 = readWord(body, o + 12);
    block[0] = c0;
    block[1] = c1;
    block[2] = c2;
    block[3] = c3;
    aes.decryptBlock(block, 0);
    writeWord(plain, o, block[0] ^ p0);
    writeWord(plain, o + 4, block[1] ^ p1);
    writeWord(plain, o + 8, block[2] ^ p2);
    writeWord(plain, o + 12, block[3] ^ p3);
    p0 = c0;
    p1 = c1;
    p2 = c2;
    p3 = c3;
  }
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
  for (let i = 0; i < words.length; i++) writeWord(plain, i * 4, words[i]);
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
      log.error('New format decryption failed:', err instanceof Error ? err.message : err);
      throw new Error(CURRENT_FORM_ERROR);
    }
  }
  try {
    return decryptLegacy(data, password);
  } catch (err) {
    log.error('Legacy decryption failed:', err instanceof Error ? err.message : err);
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
    log.error('Decrypted data is not UTF-8 text');
    throw new Error(isCurrentForm(data) ? CURRENT_FORM_ERROR : LEGACY_FORM_ERROR);
  }
}
