import { Fragment } from 'react';

export interface TextSegment {
  text: string;
  strong: boolean;
}

const STRONG = /<strong>([\s\S]*?)<\/strong>/g;

/** Splits a translated text at its `<strong>…</strong>` pairs; everything else stays text. */
export function splitStrong(text: string): TextSegment[] {
  const segments: TextSegment[] = [];
  let at = 0;
  for (const m of text.matchAll(STRONG)) {
    if (m.index > at) segments.push({ text: text.slice(at, m.index), strong: false });
    if (m[1].length > 0) segments.push({ text: m[1], strong: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) segments.push({ text: text.slice(at), strong: false });
  return segments;
}

/**
 * Shows a translated text whose `<strong>` parts are bold. No other markup is interpreted:
 * translations may be imported by the user and are rendered as text.
 */
export function StrongText({ text }: { text: string }) {
  return (
    <>
      {splitStrong(text).map((s, i) =>
        s.strong ? <strong key={i}>{s.text}</strong> : <Fragment key={i}>{s.text}</Fragment>,
      )}
    </>
  );
}
