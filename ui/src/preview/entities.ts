// Decodes HTML character references ("&amp;", "&#9472;", "&#x2500;") and changes nothing else.
import { decodeNamedCharacterReference } from 'decode-named-character-reference';

const REFERENCE = /&(?:#[xX]([0-9a-fA-F]{1,6})|#([0-9]{1,7})|([A-Za-z][A-Za-z0-9]{1,31}));/g;

function fromCodePoint(code: number): string | undefined {
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\uFFFD';
  return String.fromCodePoint(code);
}

export function decodeCharacterReferences(text: string): string {
  if (!text.includes('&')) return text;
  return text.replace(REFERENCE, (whole, hex: string, dec: string, name: string) => {
    if (hex) return fromCodePoint(parseInt(hex, 16)) ?? whole;
    if (dec) return fromCodePoint(parseInt(dec, 10)) ?? whole;
    const named = decodeNamedCharacterReference(name);
    return named === false ? whole : named;
  });
}
