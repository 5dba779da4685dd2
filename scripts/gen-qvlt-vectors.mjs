#!/usr/bin/env node
// Known-answer vectors for the encrypted document format, made with Node's crypto (OpenSSL),
// independently of the interface's own code. Salts and IVs are fixed so that the output is stable.
//   node scripts/gen-qvlt-vectors.mjs > ui/src/vault/fixtures/qvlt-vectors.json
import crypto from 'node:crypto';

const MAGIC = Buffer.from('QVLT02', 'ascii');
const bytesOf = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (seed * 37 + i * 101) & 0xff));

function current(plain, password, seed, { raw = false } = {}) {
  const salt = bytesOf(16, seed);
  const iv = bytesOf(16, seed + 1);
  const key = crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 10000, 32, 'sha256');
  const c = crypto.createCipheriv('aes-256-cbc', key, iv);
  c.setAutoPadding(!raw);
  const body = Buffer.concat([c.update(plain), c.final()]);
  return Buffer.concat([MAGIC, salt, iv, body]);
}

// Single DES is triple DES with the same key three times.
function legacy(plain, password, { raw = false } = {}) {
  const k = Buffer.from(password, 'utf8').subarray(0, 8);
  const c = crypto.createCipheriv('des-ede3-ecb', Buffer.concat([k, k, k]), null);
  c.setAutoPadding(!raw);
  return Buffer.concat([c.update(plain), c.final()]);
}

const text = (s) => Buffer.from(s, 'utf8');
const good = [];
const add = (name, form, password, plain, data, extra = {}) =>
  good.push({ name, form, password, plaintextHex: plain.toString('hex'), dataHex: data.toString('hex'), ...extra });

let seed = 1;
for (const [name, password, s] of [
  ['short text', 'correct horse', 'hello world'],
  ['empty plaintext', 'pw', ''],
  ['non-ASCII password and text', 'pässwörd🔑', 'Grüße, 世界 ✓\n# Title\n'],
  ['empty password', '', 'secret under an empty password'],
  ['exactly two blocks', 'block-aligned', '0123456789abcdef0123456789ABCDEF'],
]) {
  add(name, 'current', password, text(s), current(text(s), password, seed));
  seed += 2;
}
add('byte-order mark kept in bytes', 'current', 'bom-pass', text('\ufeffwith bom'), current(text('\ufeffwith bom'), 'bom-pass', 40));
add('legacy text', 'legacy', 'legacy-password', text('# Old note\nbody'), legacy(text('# Old note\nbody'), 'legacy-password'), {
  alsoOpensWith: 'legacy-pXXXX',
});
add('legacy key ends inside a character', 'legacy', 'abcdefgé', text('Ünïcode legacy'), legacy(text('Ünïcode legacy'), 'abcdefgé'), {
  alsoOpensWith: 'abcdefgè',
});
add('legacy block-aligned', 'legacy', '12345678', text('8 bytes!'), legacy(text('8 bytes!'), '12345678'));

// Data with the right password whose padding is wrong: each must be refused, never decoded.
const bad = [];
const raw16 = (tail) => Buffer.concat([text('abcdefghijklmnop').subarray(0, 16 - tail.length), Buffer.from(tail)]);
for (const [name, tail] of [
  ['padding bytes differ', [0x58, 0x02]],
  ['padding count zero', [0x00]],
  ['padding count above block', [0x11]],
]) {
  bad.push({ name, form: 'current', password: 'pad-test', dataHex: current(raw16(tail), 'pad-test', 60, { raw: true }).toString('hex') });
}
bad.push({
  name: 'legacy padding bytes differ',
  form: 'legacy',
  password: 'pad-test-legacy',
  dataHex: legacy(Buffer.from([0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x58, 0x02]), 'pad-test-legacy', { raw: true }).toString('hex'),
});

// A wrong password that happens to decrypt to valid padding (about 1 in 256 do): the codec cannot
// tell, the document decoder must refuse the garbage because it is not UTF-8.
const lucky = (() => {
  const plain = text('# my secret document\nwith several lines of text\n');
  const data = current(plain, 'right password', 80);
  const salt = data.subarray(6, 22);
  const iv = data.subarray(22, 38);
  for (let i = 0; ; i++) {
    const wrong = `wrong-${i}`;
    const key = crypto.pbkdf2Sync(Buffer.from(wrong, 'utf8'), salt, 10000, 32, 'sha256');
    const d = crypto.createDecipheriv('aes-256-cbc', key, iv);
    d.setAutoPadding(false);
    const out = Buffer.concat([d.update(data.subarray(38)), d.final()]);
    if (out[out.length - 1] === 0x01) {
      return { password: 'right password', wrongPassword: wrong, plaintextHex: plain.toString('hex'), dataHex: data.toString('hex') };
    }
  }
})();

process.stdout.write(
  JSON.stringify({ generator: 'scripts/gen-qvlt-vectors.mjs', good, badPadding: bad, wrongPasswordValidPadding: lucky }, null, 2) + '\n',
);
