#!/usr/bin/env node
// Builds the texts that the insertion dialogs put into the document (ui/src/dialogs/inserts.generated.ts)
// from the Markdown document that quotes them. Each text there is an indented block under a label
// line such as "I2:" or "M4 (GraphTD); line 5 consists of four blanks:"; the four blanks of the
// indentation are not part of the text. Markdown editors strip blanks at line ends, so the blanks
// that the label lines describe in words, and the line breaks a block cannot show, come from the
// table below. Addresses are written in the source as placeholders and filled in here.
//
//   node scripts/gen-inserts.mjs <source.md> [--out <file>] [--check]
//
// --check compares the result with the committed module instead of writing it.

import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runGenerator } from './generator-cli.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const DEFAULT_OUT = resolve(HERE, '../ui/src/dialogs/inserts.generated.ts');

/** One value per placeholder, the same wherever it stands (addresses on documentation domains). */
export const PLACEHOLDERS = {
  'EXAMPLE-ADDRESS': 'https://example.com',
  'IMAGE-ADDRESS': 'https://example.com/images/sample.png',
  'EXAMPLE-EMAIL': 'hello@example.com',
};

const BLOCK = 2; // a blank line after the block: the text ends with two line breaks
const LINE = 1; // the text ends with one line break

/**
 * label -> [id, options]. Options: `lead` line breaks before the first line, `tail` line breaks
 * after the last, `blanks` {line number (from 1, the first line shown): blanks at its end}.
 */
export const BLOCKS = {
  I2: ['link', {}],
  I3: ['checklist', { tail: LINE }],
  I9: ['linkTitle', { tail: BLOCK }],
  I10: ['linkReference', { tail: BLOCK }],
  I11: ['linkAuto', { tail: BLOCK }],
  I12: ['linkEmail', { tail: BLOCK }],
  I13: ['linkPhone', { tail: BLOCK }],
  I14: ['linkInternal', { tail: BLOCK }],
  I15: ['linkDownload', { tail: BLOCK }],
  I16: ['linkMarkdownImage', { tail: BLOCK }],
  G1: ['image', { tail: BLOCK }],
  G2: ['imageLink', { tail: BLOCK }],
  G3: ['imageFigure', { tail: BLOCK }],
  G4: ['imageLinkTitled', { tail: BLOCK }],
  T1: ['table2x2', { tail: BLOCK }],
  T2: ['table3x3', { tail: BLOCK }],
  T3: ['tableTaskList', { tail: BLOCK }],
  T4: ['tableComparison', { tail: BLOCK }],
  T5: ['tableRoadmap', { tail: BLOCK }],
  T6: ['tablePremium', { tail: LINE }],
  F1: ['footnoteSimple', { tail: BLOCK }],
  F2: ['footnoteMultiple', { tail: BLOCK }],
  F3: ['footnoteNumbered', { tail: BLOCK }],
  F4: ['footnoteAcademic', { tail: BLOCK }],
  M1: ['mermaidJourney', {}],
  M2: ['mermaidFlowchart', { blanks: { 18: 4 } }],
  M3: ['mermaidGantt', {}],
  M4: ['mermaidGraphLR', { blanks: { 5: 4, 6: 3, 10: 4, 13: 4 } }],
  M5: ['mermaidErDiagram', {}],
  M6: ['mermaidTimeline', { blanks: { 2: 3, 3: 3, 4: 3, 5: 3, 6: 3, 7: 3, 8: 3, 9: 3, 10: 3 } }],
  M7: ['mermaidGitGraph', {}],
  M8: ['mermaidClassDiagram', {}],
  M9: ['mermaidBlock', { blanks: { 20: 4 } }],
  U1: ['umlClass', {}],
  U2: ['umlSequence', {}],
  U3: ['umlUseCase', {}],
  U4: ['umlActivity', {}],
  U5: ['umlComponent', {}],
  U6: ['umlState', {}],
  U7: ['umlProcessElimination', { tail: LINE }],
  U8: ['umlDbReplication', { tail: LINE }],
  U9: ['umlLlmTraining', { tail: LINE }],
  B7: ['bug_report', {}],
  B8: ['diagram_examples', { lead: 1, tail: LINE, blanks: { 8: 3 } }],
  B9: ['ascii_diagram', { lead: 1, tail: LINE, blanks: { 1: 3, 22: 3, 23: 3, 25: 3, 26: 3 } }],
  B10: ['kanban_diagram', { lead: 1, tail: LINE }],
  B13: ['katex_example', { tail: LINE }],
  B16: ['generic_user_story', { tail: LINE }],
  K1: ['basic', {}],
  K2: ['project', {}],
  K3: ['daily', {}],
  K4: ['shopping', {}],
  K5: ['study', {}],
  K6: ['release', {}],
  K7: ['content', {}],
  K8: ['review', {}],
  K9: ['habits', { blanks: { 1: 1, 2: 1, 4: 2 } }],
};

const LABEL_RE = /^([A-Z]\d+)(?:\b.*)?:$/;

function fail(message) {
  throw new Error(message);
}

/** The indented block that follows the label line at `at`, without its indentation. */
function blockAfter(lines, at, label) {
  if (lines[at + 1] !== '') fail(`${label}: no empty line after the label`);
  const body = [];
  let i = at + 2;
  for (; i < lines.length; i++) {
    const line = lines[i];
    if (line === '') body.push('');
    else if (line.startsWith('    ')) body.push(line.slice(4));
    else break;
  }
  while (body.length && body[body.length - 1] === '') body.pop();
  if (body.length === 0) fail(`${label}: empty block`);
  return body;
}

function applyOptions(label, body, { lead = 0, tail = 0, blanks = {} }, note) {
  const lines = [...body];
  for (const [n, count] of Object.entries(blanks)) {
    const index = Number(n) - 1;
    if (index < 0 || index >= lines.length) fail(`${label}: no line ${n}`);
    if (/\s$/.test(lines[index])) fail(`${label}: line ${n} already ends with a blank`);
    lines[index] += ' '.repeat(count);
  }
  // The label names the blank places in words; a table entry without such words, or words
  // without a table entry, means the two disagree.
  const described = /\b(?:end|ends|consists)\b[^;]*\bblanks?\b/.test(note);
  if (described !== Object.keys(blanks).length > 0) fail(`${label}: blank places differ from the label: ${note}`);
  let text = '\n'.repeat(lead) + lines.join('\n') + '\n'.repeat(tail);
  for (const [placeholder, value] of Object.entries(PLACEHOLDERS)) text = text.split(placeholder).join(value);
  return text;
}

/** id -> text for every labelled block of the source. */
export function extractInserts(markdown, blocks = BLOCKS) {
  const lines = markdown.split(/\r?\n/);
  const found = new Map();
  lines.forEach((line, at) => {
    const m = LABEL_RE.exec(line);
    if (!m || !Object.hasOwn(blocks, m[1])) return;
    if (lines[at + 1] !== '' || !lines[at + 2]?.startsWith('    ')) return;
    if (found.has(m[1])) fail(`${m[1]}: labelled twice`);
    found.set(m[1], { at, note: line });
  });
  const out = {};
  for (const [label, [id, options]] of Object.entries(blocks)) {
    const place = found.get(label);
    if (!place) fail(`${label}: block not found`);
    out[id] = applyOptions(label, blockAfter(lines, place.at, label), options, place.note);
  }
  return out;
}

/** Escapes everything outside printable ASCII so that no tool can change the texts unseen. */
function literal(text) {
  return JSON.stringify(text).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

export function serialize(inserts) {
  const rows = Object.entries(inserts).map(([id, text]) => `  ${id}: ${literal(text)},`);
  return [
    '// Generated by scripts/gen-inserts.mjs from the quoted texts; do not edit by hand.',
    '/* eslint-disable */',
    'export const INSERTS = {',
    ...rows,
    '} as const;',
    '',
    'export type InsertId = keyof typeof INSERTS;',
    '',
  ].join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = runGenerator(process.argv, {
    name: 'gen-inserts',
    defaultOut: DEFAULT_OUT,
    envVar: 'RIZU_INSERTS_SOURCE',
    sourceHelp: 'a Markdown file quoting the texts',
    build: (markdown) => serialize(extractInserts(markdown)),
  });
}
