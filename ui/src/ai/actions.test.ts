import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { extractPrompts } from '../../../scripts/gen-prompts.mjs';
import {
  applyAIReply,
  BLOCK_MOVED_WARNING,
  buildSystemPrompt,
  findCodeBlock,
  findMarkdownTable,
  parseFixDirective,
  PERSONA_PROMPTS,
  runHeader,
} from './actions';
import { DOC_INSTRUCTIONS, FILE_SUMMARY_INSTRUCTION, FOCUS_SENTENCES, PERSONA_TEXTS } from './prompts.generated';

const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');
const personaText = (p: (typeof PERSONA_TEXTS)[keyof typeof PERSONA_TEXTS]) =>
  [p.role, p.goal, p.outputFormat, p.editorAwareness, p.description, p.rules.join('\n')].join('\n');

// Every prompt text, exact to the character, by length and SHA-256.
const EXPECTED: Record<string, [number, string]> = {
  markdown: [1229, 'bfa1ccf179cd948e5ed421fd8ee828b968a0ab230c7fda150c757848d86d507a'],
  mermaid: [1164, 'ccc80fed343675f7576d9481e1e51681180aeb4a0cd8fbdb56006918b58d7653'],
  'user-story': [1166, '0baafa6a04a66a7755cb9fdb429d6b88c938da81b700664cf7d3fbd01fd04570'],
  'fix-code': [2620, 'bf7747c0ca35c2c7442c3db7dd8342281311fd35d98ad948ad30cb9c1885f6de'],
  rewrite: [1486, '6a643dc5461c419bfbcb8007cb14981abf0d00723bd17bf79596d23fe6597c07'],
  architecture: [2009, '1ef1f071069e22452c1442e6825ba05e192a71fb15fa19ea08642135dad7edc0'],
  implementation: [1692, '77fe68e8d35089688f56dcff027c43028aae5c18399462f330d3ca4c96aa1305'],
  'doc.synthesis': [433, '561496664f2acfea5ae0c41759c454b1852446edd055b0022607e90741b09a10'],
  'doc.partial': [211, 'ec250e393842d62b06538ea439a74a58bf7cf258ed829bd4778775f356f8234c'],
  'doc.merge': [218, '79ac33945bf8cb7b690ccdee71321b885f54212ed3bea2be550de97452043c36'],
  'doc.condense': [210, '1e5bb2edd76ba824dcbe4cba1c11ea2fc9340eec260100f42f331778fbb3c7b8'],
  'focus.diagram': [156, 'c5a290aa107350c789cc54dcb8b022160b9a13c1b062a55884af09f5e28e00ad'],
  'focus.overview': [139, '1076d85c5905263fe2ef69c86d79172c1264e279cd098e044711729912efedf3'],
  'focus.folder': [110, '50f92549c4ab2a8822add2f2c002521d73357cb1f38764a12d29c9a4e385b8bb'],
  'focus.default': [99, '0c150385d561a3e6cf1baf346e3f24b8fa72abeca19e9b6edf86cb3a254e5117'],
  fileSummary: [317, '2a081b4a25387738c2450263f27a96b06b309eac2b4d40f4bd6e8e1c528a8ff0'],
};

describe('prompt texts', () => {
  it('match their lengths and hashes', () => {
    const actual: Record<string, [number, string]> = {};
    for (const [id, p] of Object.entries(PERSONA_TEXTS)) actual[id] = [personaText(p).length, sha(personaText(p))];
    for (const [id, t] of Object.entries(DOC_INSTRUCTIONS)) actual[`doc.${id}`] = [t.length, sha(t)];
    for (const [id, t] of Object.entries(FOCUS_SENTENCES)) actual[`focus.${id}`] = [t.length, sha(t)];
    actual.fileSummary = [FILE_SUMMARY_INSTRUCTION.length, sha(FILE_SUMMARY_INSTRUCTION)];
    expect(actual).toEqual(EXPECTED);
    expect(Object.values(PERSONA_TEXTS).map((p) => p.rules.length)).toEqual([7, 8, 8, 13, 8, 11, 9]);
    expect(PERSONA_PROMPTS.documentation.description).toBe('Generate comprehensive documentation from a git folder');
  });

  it('extraction reads quoted texts with inner quotes and joined rule lines, and refuses gaps', () => {
    const persona = (id: string) => [
      `\`${id}\` (description "D ${id}"):`,
      '',
      '- role: "R "quoted" — x"',
      '- goal: "G"',
      '- editorAwareness: "E"',
      '- outputFormat: "O"',
      '- rules:',
      '   1. "one"',
      '   2. the lines below, joined by line feeds:',
      '      - "a:"',
      '      - ""b""',
      '',
    ];
    const ids = ['markdown', 'mermaid', 'user-story', 'fix-code', 'rewrite', 'architecture', 'implementation'];
    const tables = [
      '| use | text |',
      '|---|---|',
      ...['synthesis', 'partial', 'merge', 'condense'].map((k) => `| ${k} | "${k} text" |`),
      '',
      '| focus | prompt contains | sentence |',
      '|---|---|---|',
      ...['diagram', 'overview', 'folder', 'default'].map((k) => `| ${k} | "x" | "${k} sentence" |`),
      '',
      '- systemPrompt: "You are a code documentation assistant. Summarise. " (ending in one space) followed directly by the focus sentence.',
    ];
    const out = extractPrompts([...ids.flatMap(persona), ...tables].join('\n'));
    expect(out.personas.mermaid).toEqual({
      id: 'mermaid',
      description: 'D mermaid',
      role: 'R "quoted" — x',
      goal: 'G',
      editorAwareness: 'E',
      outputFormat: 'O',
      rules: ['one', 'a:\n"b"'],
    });
    expect(out.instructions.merge).toBe('merge text');
    expect(out.focus.folder).toBe('folder sentence');
    expect(out.fileSummary).toBe('You are a code documentation assistant. Summarise. ');
    expect(() => extractPrompts(persona('markdown').join('\n'))).toThrow('mermaid: persona not found');
  });
});

const MERMAID = '```mermaid\ngraph TD\n  A-->B\n```';
const MERMAID2 = '```mermaid\ngraph LR\n  C-->D\n```';

describe('system prompt', () => {
  it('has the persona sections in order, then two empty lines before the context section', () => {
    const sp = buildSystemPrompt('markdown', 'Doc', 'write')!;
    expect(sp.startsWith('# System Prompt\n\n## Role\nYou are a Markdown Documentation Specialist.\n\n## Goal\n')).toBe(true);
    expect(sp).toContain('\n## Rules\n1. Output pure Markdown only');
    expect(sp).toContain('\n7. Keep output well-structured');
    expect(sp.endsWith('enumerations.\n\n\n## Current Editor Content (Reference)\n```\nDoc\n```')).toBe(true);
    expect(buildSystemPrompt('nope', 'Doc', 'x')).toBeUndefined();
  });

  it.each([
    ['markdown', '  \n', 'write', '## Current Editor Content\nThe editor is currently empty. You are creating new content from scratch.'],
    ['fix-code', '', '/fix mermaid', '## Current Editor Content\nThe editor is currently empty. Nothing to fix.'],
    ['fix-code', '', '', '## Current Editor Content\nThe editor is currently empty. You are creating new content from scratch.'],
    ['fix-code', 'No table here.', '/fix table', '## Current Editor Content (Full Document)\n```\nNo table here.\n```'],
    [
      'fix-code',
      `Intro\n${MERMAID}\n${MERMAID2}\n`,
      'please /FIX Mermaid now',
      `## Targeted Block to Fix\nThe user asked to fix the mermaid block. Here is ONLY that block:\n\`\`\`\n${MERMAID}\n\`\`\`\n\nOutput ONLY the corrected version of this block (including its fencing markers). Do not output anything else.`,
    ],
  ])('%s on %j with %j ends with its context section', (action, doc, prompt, section) => {
    expect(buildSystemPrompt(action, doc, prompt)!.endsWith('\n\n' + section)).toBe(true);
  });

  it('prose fix keeps the whole document with its rules', () => {
    const sp = buildSystemPrompt('fix-code', 'Teh text', '/fix language')!;
    expect(sp).toContain('\n\n## FULL Document — Fix Prose Only\nFix ONLY spelling, grammar, and language errors');
    expect(sp.endsWith('ready to replace the editor content.\n\n```\nTeh text\n```')).toBe(true);
  });
});

describe('fix directive and block finders', () => {
  it.each([
    ['/fix mermaid', 'mermaid'],
    ['/FIX   Table please', 'table'],
    ['/fix tables', undefined],
    ['/fixmermaid', undefined],
    ['/fix code then /fix all', 'code'],
    ['fix the table', undefined],
  ])('%j gives %s', (prompt, target) => expect(parseFixDirective(prompt).target).toBe(target));

  it('code skips diagram blocks; tables need a separator', () => {
    const doc = `${MERMAID}\n\`\`\`PlantUML\n[A]\n\`\`\`\ntext\n\`\`\`js\nlet a\n\`\`\`\n`;
    expect(findCodeBlock(doc)?.block).toBe('```js\nlet a\n```');
    expect(findMarkdownTable('| a |\n| b |\n')).toBeUndefined();
    const t = 'x\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\nafter';
    expect(findMarkdownTable(t)).toEqual({ block: '| a | b |\n|---|:-:|\n| 1 | 2 |\n', start: 2, end: 32 });
  });
});

describe('run header and replies', () => {
  it('escapes comment ends in the prompt so the header stays three comments', () => {
    const h = runHeader('markdown', 'a --> b --!> c\nline2', 42);
    expect(h).toBe(
      '\n\n<!-- KevoAI Action: markdown -->\n<!-- User Prompt: a --&gt; b --!&gt; c\nline2 -->\n<!-- System prompt built (42 chars) -->\n\n',
    );
    expect(h.match(/-->/g)).toHaveLength(3);
  });

  const start = `Intro\n${MERMAID}\n${MERMAID2}\nEnd\n`;
  const header = runHeader('fix-code', '/fix mermaid', 100);
  const fixed = '```mermaid\ngraph TD\n  A-->C\n```';

  it.each([
    ['rewrite', 'x', start, start + header, 'New doc', 'New doc\n'],
    ['architecture', 'x', start, start + header, 'Arch', start + header + 'Arch\n'],
    ['fix-code', '/fix mermaid', start, start + header, `\n${fixed}\n`, `Intro\n${fixed}\n${MERMAID2}\nEnd\n`],
    ['fix-code', '/fix all', start, start + header, '  All fixed \n', 'All fixed\n'],
    ['fix-code', '/fix language', start, start + header, 'Lang', 'Lang\n'],
    ['fix-code', '/fix table', start, start + header, 'No table', start + header + 'No table\n'],
    ['fix-code', 'help me', start, start + header, 'Use /fix', start + header + 'Use /fix\n'],
    // Text typed above the block during the request: the block is found again where it went.
    ['fix-code', '/fix mermaid', start, 'Typed\n' + start + header, fixed, `Typed\nIntro\n${fixed}\n${MERMAID2}\nEnd\n`],
  ])('%s %j places the reply', (action, prompt, startDoc, current, reply, expected) => {
    expect(applyAIReply(action, prompt, startDoc, header, reply, current)).toEqual({ text: expected });
  });

  it('never overwrites text when the targeted block was edited during the request', () => {
    const edited = start.replace('A-->B', 'A-->Z') + header + 'more typing';
    expect(applyAIReply('fix-code', '/fix mermaid', start, header, fixed, edited)).toEqual({
      text: edited + fixed + '\n',
      warning: BLOCK_MOVED_WARNING,
    });
  });
});
