// KevoAI's actions: their persona records, the system-prompt builder, the /fix directive with its
// block finders, the run header, and how a reply changes the document.
import { PERSONA_TEXTS } from './prompts.generated';

export type AIActionId =
  | 'markdown'
  | 'mermaid'
  | 'user-story'
  | 'documentation'
  | 'fix-code'
  | 'rewrite'
  | 'architecture'
  | 'implementation';

/** The panel's buttons, in order. */
export const AI_ACTIONS: readonly { id: AIActionId; labelKey: string }[] = [
  { id: 'markdown', labelKey: 'kevoai.markdown' },
  { id: 'mermaid', labelKey: 'kevoai.mermaid' },
  { id: 'user-story', labelKey: 'kevoai.user_story' },
  { id: 'documentation', labelKey: 'kevoai.documentation' },
  { id: 'fix-code', labelKey: 'kevoai.fix_code' },
  { id: 'rewrite', labelKey: 'kevoai.rewrite' },
  { id: 'architecture', labelKey: 'kevoai.architecture' },
  { id: 'implementation', labelKey: 'kevoai.implementation' },
];

export interface PersonaPrompt {
  id: string;
  role: string;
  goal: string;
  editorAwareness: string;
  outputFormat: string;
  description: string;
  rules: readonly string[];
}

export const PERSONA_PROMPTS: Readonly<Record<AIActionId, PersonaPrompt>> = {
  ...(Object.fromEntries(Object.entries(PERSONA_TEXTS).map(([id, p]) => [id, { id, ...p }])) as unknown as Record<
    Exclude<AIActionId, 'documentation'>,
    PersonaPrompt
  >),
  // Only the description is used: the documentation run has prompts of its own.
  documentation: {
    id: 'documentation',
    role: '',
    goal: '',
    editorAwareness: '',
    outputFormat: '',
    description: 'Generate comprehensive documentation from a git folder',
    rules: [],
  },
};

export const FIX_TARGETS = ['plantuml', 'mermaid', 'table', 'markdown', 'language', 'code', 'all'] as const;
export type FixTarget = (typeof FIX_TARGETS)[number];

export interface LocatedBlock {
  block: string;
  start: number;
  end: number;
}

const persona = (id: string): PersonaPrompt | undefined =>
  Object.hasOwn(PERSONA_PROMPTS, id) ? PERSONA_PROMPTS[id as AIActionId] : undefined;

export const getPersonaDescription = (id: string): string | undefined => persona(id)?.description;

export function parseFixDirective(prompt: string): { target: FixTarget | undefined } {
  const m = /\/fix\s+(plantuml|mermaid|table|markdown|language|code|all)\b/i.exec(prompt);
  return { target: m ? (m[1].toLowerCase() as FixTarget) : undefined };
}

const located = (m: RegExpExecArray | null): LocatedBlock | undefined =>
  m ? { block: m[1], start: m.index, end: m.index + m[1].length } : undefined;

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export const findFencedBlock = (text: string, language: string) =>
  located(new RegExp('(```' + escapeRegExp(language) + '[^\\n]*\\n[\\s\\S]*?```)', 'i').exec(text));

export const findMarkdownTable = (text: string) =>
  located(/(\|[^\n]+\|\n\|[\s:|-]+\|\n(?:\|[^\n]+\|\n?)*)/.exec(text));

/**
 * The first fenced block that is not a diagram and whose info word is letters only. Blocks are
 * taken whole, one after the other, so the closing fence of a diagram block is never read as the
 * opening fence of a code block.
 */
export function findCodeBlock(text: string): LocatedBlock | undefined {
  const fenced = /```([^\n]*)\n[\s\S]*?```/g;
  for (let m = fenced.exec(text); m; m = fenced.exec(text)) {
    if (/^(?!plantuml|mermaid)[a-zA-Z]*$/i.test(m[1])) return { block: m[0], start: m.index, end: m.index + m[0].length };
  }
  return undefined;
}

/** The block a /fix target names, in `text`; nothing for the prose and whole-document targets. */
export function findTargetBlock(text: string, target: FixTarget | undefined): LocatedBlock | undefined {
  switch (target) {
    case 'plantuml':
    case 'mermaid':
      return findFencedBlock(text, target);
    case 'table':
      return findMarkdownTable(text);
    case 'code':
      return findCodeBlock(text);
    default:
      return undefined;
  }
}

const FENCE = '```';
const isBlank = (s: string) => s.trim() === '';

function contextSection(actionId: string, doc: string, prompt: string): string[] {
  const blank = isBlank(doc);
  if (actionId === 'fix-code' && prompt !== '') {
    const { target } = parseFixDirective(prompt);
    const found = findTargetBlock(doc, target);
    if (found) {
      return [
        '## Targeted Block to Fix',
        `The user asked to fix the ${target} block. Here is ONLY that block:`,
        FENCE,
        found.block,
        FENCE,
        '',
        'Output ONLY the corrected version of this block (including its fencing markers). Do not output anything else.',
      ];
    }
    if (blank) return ['## Current Editor Content', 'The editor is currently empty. Nothing to fix.'];
    if (target === 'markdown' || target === 'language') {
      return [
        '## FULL Document — Fix Prose Only',
        target === 'language'
          ? 'Fix ONLY spelling, grammar, and language errors in the natural-language prose.'
          : 'Fix ONLY Markdown formatting issues (broken links, heading hierarchy, list syntax, etc.) in the prose.',
        '',
        'CRITICAL RULES FOR THIS MODE:',
        '- Output the COMPLETE document exactly as provided below.',
        '- Fix ONLY the prose / natural-language text.',
        '- Do NOT modify, remove, or reformat ANY fenced code blocks (```plantuml, ```mermaid, ```js, etc.) — copy them byte-for-byte.',
        '- Do NOT modify, remove, or reformat ANY HTML comments (<!-- ... -->).',
        '- Do NOT modify, remove, or reformat ANY Markdown tables.',
        '- Do NOT add explanations, summaries, or notes about what you changed.',
        '- The output must be the full document, ready to replace the editor content.',
        '',
        FENCE,
        doc,
        FENCE,
      ];
    }
    return ['## Current Editor Content (Full Document)', FENCE, doc, FENCE];
  }
  if (blank) return ['## Current Editor Content', 'The editor is currently empty. You are creating new content from scratch.'];
  return ['## Current Editor Content (Reference)', FENCE, doc, FENCE];
}

/** The system prompt of an action, or nothing for an id without a persona. */
export function buildSystemPrompt(actionId: string, doc: string, prompt: string): string | undefined {
  const p = persona(actionId);
  if (!p) return undefined;
  const rules = p.rules.map((r, i) => `${i + 1}. ${r}`).join('\n');
  const head = [
    '# System Prompt',
    '',
    '## Role',
    p.role,
    '',
    '## Goal',
    p.goal,
    '',
    '## Output Format',
    p.outputFormat,
    '',
    '## Editor Awareness',
    p.editorAwareness,
    '',
    '## Rules',
    rules,
  ].join('\n');
  // The context section starts with two line feeds of its own and is joined by one more,
  // so two empty lines stand between the last rule and its heading.
  return head + '\n\n\n' + contextSection(actionId, doc, prompt).join('\n');
}

/** A text placed inside an HTML comment that cannot end the comment early. */
export const commentSafe = (text: string) => text.replace(/--(!?)>/g, '--$1&gt;');

/** The three comment lines a run leaves in the document before its reply. */
export function runHeader(actionId: string, prompt: string, systemPromptLength: number): string {
  return (
    '\n\n' +
    `<!-- KevoAI Action: ${commentSafe(actionId)} -->\n` +
    `<!-- User Prompt: ${commentSafe(prompt)} -->\n` +
    `<!-- System prompt built (${systemPromptLength} chars) -->\n` +
    '\n'
  );
}

export interface AppliedReply {
  text: string;
  /** Set when the reply could not go where the action puts it and was appended instead. */
  warning?: string;
}

export const BLOCK_MOVED_WARNING =
  'The targeted block changed while KevoAI was working; the reply was added after the run header instead.';

/**
 * The document after a reply (not blank). `startDoc` is the document when the action started
 * (before the run header), `current` the document now.
 */
export function applyAIReply(
  actionId: string,
  prompt: string,
  startDoc: string,
  header: string,
  reply: string,
  current: string,
): AppliedReply {
  if (actionId === 'rewrite') return { text: reply + '\n' };
  if (actionId === 'fix-code') {
    const { target } = parseFixDirective(prompt);
    if (target === 'all' || target === 'language' || target === 'markdown') return { text: reply.trim() + '\n' };
    const found = findTargetBlock(startDoc, target);
    if (found) {
      const at = current.indexOf(header);
      const body = at < 0 ? current : current.slice(0, at) + current.slice(at + header.length);
      // The editor stays editable during a request: splice only where the block still stands.
      let start = -1;
      if (body.slice(found.start, found.end) === found.block) start = found.start;
      else start = body.indexOf(found.block);
      if (start >= 0) {
        return { text: body.slice(0, start) + reply.trim() + body.slice(start + found.block.length) };
      }
      return { text: current + reply + '\n', warning: BLOCK_MOVED_WARNING };
    }
  }
  return { text: current + reply + '\n' };
}
