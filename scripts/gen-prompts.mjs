#!/usr/bin/env node
// Builds KevoAI's prompt vocabulary (ui/src/ai/prompts.generated.ts) from the Markdown document
// that quotes it: the persona records of the AI actions, the documentation generator's
// instructions, its focus sentences and the file-summary instruction.
//
//   node scripts/gen-prompts.mjs <source.md> [--out <file>] [--check]
//
// A persona record in the source reads
//
//   `markdown` (description "Generate pure Markdown documentation"):
//
//   - role: "..."
//   - goal: "..."
//   - editorAwareness: "..."
//   - outputFormat: "..."
//   - rules:
//      1. "..."
//      13. the lines below, joined by line feeds:
//         - "..."
//
// Every text stands between an outer pair of double quotes; quotes inside belong to the text.
// --check compares the result with the committed module instead of writing it.

import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runGenerator } from './generator-cli.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const DEFAULT_OUT = resolve(HERE, '../ui/src/ai/prompts.generated.ts');

export const PERSONA_IDS = ['markdown', 'mermaid', 'user-story', 'fix-code', 'rewrite', 'architecture', 'implementation'];
export const INSTRUCTION_IDS = ['synthesis', 'partial', 'merge', 'condense'];
export const FOCUS_IDS = ['diagram', 'overview', 'folder', 'default'];
const FIELDS = ['role', 'goal', 'editorAwareness', 'outputFormat'];

function fail(message) {
  throw new Error(message);
}

/** The text between the outer double quotes of `s` (which must begin and end with one). */
function quoted(s, where) {
  const t = s.trim();
  if (t.length < 2 || !t.startsWith('"') || !t.endsWith('"')) fail(`${where}: not a quoted text: ${t.slice(0, 60)}`);
  return t.slice(1, -1);
}

function persona(lines, at, id) {
  const head = /^`([a-z-]+)` \(description "(.*)"\):$/.exec(lines[at]);
  const record = { id, description: head[2], rules: [] };
  let i = at + 1;
  while (i < lines.length && lines[i] === '') i++;
  for (; i < lines.length; i++) {
    const line = lines[i];
    if (line === '') break;
    const field = /^- (role|goal|editorAwareness|outputFormat): (.*)$/.exec(line);
    if (field) {
      record[field[1]] = quoted(field[2], `${id}.${field[1]}`);
      continue;
    }
    if (line === '- rules:') continue;
    const rule = /^ {3}(\d+)\. (.*)$/.exec(line);
    if (rule) {
      if (Number(rule[1]) !== record.rules.length + 1) fail(`${id}: rule ${rule[1]} out of order`);
      if (/^the lines below, joined by line feeds:$/.test(rule[2])) {
        const parts = [];
        while (/^ {6}- /.test(lines[i + 1] ?? '')) parts.push(quoted(lines[++i].slice(8), `${id}.rule ${rule[1]}`));
        if (parts.length === 0) fail(`${id}: rule ${rule[1]} has no lines`);
        record.rules.push(parts.join('\n'));
      } else {
        record.rules.push(quoted(rule[2], `${id}.rule ${rule[1]}`));
      }
      continue;
    }
    fail(`${id}: unexpected line: ${line.slice(0, 60)}`);
  }
  for (const f of FIELDS) if (typeof record[f] !== 'string') fail(`${id}: no ${f}`);
  if (record.rules.length === 0) fail(`${id}: no rules`);
  return record;
}

/** The last cell of the table row whose first cell is `key`, in the table under header `header`. */
function tableCell(lines, header, key) {
  const start = lines.findIndex((l) => l.replace(/\s+/g, ' ').startsWith(header));
  if (start < 0) fail(`table "${header}" not found`);
  for (let i = start + 2; i < lines.length && lines[i].startsWith('|'); i++) {
    const cells = lines[i].split(' | ');
    if (cells[0].replace(/^\|\s*/, '') === key) return quoted(cells[cells.length - 1].replace(/\s*\|$/, ''), `${header} ${key}`);
  }
  fail(`table "${header}": no row ${key}`);
}

export function extractPrompts(markdown) {
  const lines = markdown.split(/\r?\n/);
  const personas = {};
  lines.forEach((line, at) => {
    const m = /^`([a-z-]+)` \(description ".*"\):$/.exec(line);
    if (!m || !PERSONA_IDS.includes(m[1])) return;
    if (personas[m[1]]) fail(`${m[1]}: quoted twice`);
    personas[m[1]] = persona(lines, at, m[1]);
  });
  for (const id of PERSONA_IDS) if (!personas[id]) fail(`${id}: persona not found`);
  const instructions = Object.fromEntries(INSTRUCTION_IDS.map((id) => [id, tableCell(lines, '| use | text |', id)]));
  const focus = Object.fromEntries(FOCUS_IDS.map((id) => [id, tableCell(lines, '| focus | prompt contains | sentence |', id)]));
  const summaryLine = lines.find((l) => l.startsWith('- systemPrompt: "You are a code documentation assistant.'));
  if (!summaryLine) fail('file-summary instruction not found');
  const m = /^- systemPrompt: (".*") \(ending in one space\)/.exec(summaryLine);
  if (!m) fail('file-summary instruction: unexpected form');
  const fileSummary = quoted(m[1], 'file-summary instruction');
  if (!fileSummary.endsWith(' ')) fail('file-summary instruction must end in a space');
  return { personas, instructions, focus, fileSummary };
}

/** Escapes everything outside printable ASCII so that no tool can change the texts unseen. */
function literal(text) {
  return JSON.stringify(text).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

export function serialize({ personas, instructions, focus, fileSummary }) {
  const out = [
    '// Generated by scripts/gen-prompts.mjs from the quoted texts; do not edit by hand.',
    '/* eslint-disable */',
    'export const PERSONA_TEXTS = {',
  ];
  for (const id of PERSONA_IDS) {
    const p = personas[id];
    out.push(`  ${literal(id)}: {`);
    out.push(`    description: ${literal(p.description)},`);
    for (const f of FIELDS) out.push(`    ${f}: ${literal(p[f])},`);
    out.push('    rules: [');
    for (const r of p.rules) out.push(`      ${literal(r)},`);
    out.push('    ],');
    out.push('  },');
  }
  out.push('} as const;', '', 'export const DOC_INSTRUCTIONS = {');
  for (const id of INSTRUCTION_IDS) out.push(`  ${id}: ${literal(instructions[id])},`);
  out.push('} as const;', '', 'export const FOCUS_SENTENCES = {');
  for (const id of FOCUS_IDS) out.push(`  ${id}: ${literal(focus[id])},`);
  out.push('} as const;', '', `export const FILE_SUMMARY_INSTRUCTION = ${literal(fileSummary)};`, '');
  return out.join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exit(
    runGenerator(process.argv, {
      name: 'gen-prompts',
      defaultOut: DEFAULT_OUT,
      envVar: 'RIZU_PROMPTS_SOURCE',
      sourceHelp: 'a Markdown file quoting the texts',
      build: (text) => serialize(extractPrompts(text)),
    }),
  );
}
