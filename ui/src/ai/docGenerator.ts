// The synthesis phase of the documentation action: from the per-file summaries to one Markdown
// document, condensing in batches first when the summaries exceed the agent's budget.
import { createLogger } from '../platform';
import { callAgent, isCancelled, type RequestOptions } from './agents';
import { loadAIConfig } from './config';
import { DOC_INSTRUCTIONS } from './prompts.generated';
import { TREE_PATH, type FileSummaryCache, type FileSummaryRecord } from './repoScanner';

export const LOCAL_SYNTHESIS_THRESHOLD = 3000;
export const CLOUD_SYNTHESIS_THRESHOLD = 20000;
export const TREE_CHAR_LIMIT = 1500;

const log = createLogger('DocGenerator', { always: true });

type Agent = (system: string, user: string, options?: RequestOptions) => Promise<string>;

const cutTree = (summary: string) =>
  summary.length > TREE_CHAR_LIMIT ? summary.slice(0, TREE_CHAR_LIMIT) + '\n[... truncated]' : summary;

export function formatSummaries(records: readonly FileSummaryRecord[], prompt: string): string {
  const lines = [`Documentation request: ${prompt}`, ''];
  const tree = records.find((r) => r.filePath === TREE_PATH);
  if (tree) lines.push('--- Project Directory Tree ---', cutTree(tree.summary), '');
  for (const r of records) {
    if (r === tree) continue;
    lines.push(`--- ${r.filePath} (${r.fileType}) ---`, r.summary, '');
  }
  return lines.join('\n');
}

/** Greedy batches whose summed sizes stay within the threshold (a larger item travels alone). */
export function batchBySize<T>(items: readonly T[], threshold: number, size: (item: T) => number): T[][] {
  const batches: T[][] = [];
  let batch: T[] = [];
  let total = 0;
  for (const item of items) {
    const n = size(item);
    if (batch.length > 0 && total + n > threshold) {
      batches.push(batch);
      batch = [];
      total = 0;
    }
    batch.push(item);
    total += n;
  }
  if (batch.length > 0) batches.push(batch);
  return batches;
}

export const batchRecords = (records: readonly FileSummaryRecord[], threshold = LOCAL_SYNTHESIS_THRESHOLD) =>
  batchBySize(records, threshold, (r) => r.summary.length);

/** The budget of the configured agent. */
export async function synthesisThreshold(): Promise<number> {
  try {
    const agent = ((await loadAIConfig()).agent || 'ollama').toLowerCase();
    if (agent === 'gemini' || agent === 'claude' || agent === 'bedrock') {
      log.log(`Using cloud threshold (${CLOUD_SYNTHESIS_THRESHOLD}) for agent: ${agent}`);
      return CLOUD_SYNTHESIS_THRESHOLD;
    }
    log.log(`Using local threshold (${LOCAL_SYNTHESIS_THRESHOLD}) for agent: ${agent}`);
    return LOCAL_SYNTHESIS_THRESHOLD;
  } catch {
    return LOCAL_SYNTHESIS_THRESHOLD;
  }
}

interface Run {
  prompt: string;
  signal?: AbortSignal;
  threshold: number;
  agent: Agent;
}

const totalLength = (texts: readonly string[]) => texts.reduce((n, t) => n + t.length, 0);

async function mergeSections(sections: string[], run: Run): Promise<string> {
  const { prompt, signal, threshold, agent } = run;
  const head = `Documentation request: ${prompt}\n\n`;
  if (totalLength(sections) <= threshold) {
    if (signal?.aborted) return '';
    const body = sections.map((s, i) => `--- Section ${i + 1} ---\n${s}`).join('\n\n');
    return agent(DOC_INSTRUCTIONS.merge, head + body, { signal });
  }
  const batches = batchBySize(sections, threshold, (s) => s.length);
  log.log(`Merging ${sections.length} sections in ${batches.length} batches (threshold: ${threshold})`);
  const condensed: string[] = [];
  for (const batch of batches) {
    if (signal?.aborted) return '';
    const body = batch.map((s, i) => `--- Part ${i + 1} ---\n${s}`).join('\n\n');
    condensed.push(await agent(DOC_INSTRUCTIONS.condense, head + body, { signal }));
  }
  // A pass that does not shorten the text would repeat for ever: the condensed parts are the document.
  if (totalLength(condensed) >= totalLength(sections)) {
    log.warn('Condensing no longer shortens the sections; joining them as they are');
    return condensed.join('\n\n');
  }
  return mergeSections(condensed, run);
}

/** The generated document, or the empty text when cancelled. */
export async function generateDocumentation(args: {
  cache: FileSummaryCache;
  userPrompt: string;
  signal?: AbortSignal;
  agent?: Agent;
}): Promise<string> {
  const { cache, userPrompt: prompt, signal } = args;
  const agent = args.agent ?? callAgent;
  const threshold = await synthesisThreshold();
  const run: Run = { prompt, signal, threshold, agent };
  try {
    const all = cache.getAll();
    const tree = all.find((r) => r.filePath === TREE_PATH);
    const files = all.filter((r) => r.filePath !== TREE_PATH);
    const text = formatSummaries(all, prompt);
    if (text.length <= threshold) {
      if (signal?.aborted) return '';
      return await agent(DOC_INSTRUCTIONS.synthesis, text, { signal });
    }
    const batches = batchRecords(files, threshold);
    log.log(`${files.length} file records → ${batches.length} batches (threshold: ${threshold})`);
    const partials: string[] = [];
    for (const batch of batches) {
      if (signal?.aborted) return '';
      partials.push(await agent(DOC_INSTRUCTIONS.partial, formatSummaries(batch, prompt), { signal }));
    }
    const sections = tree ? [`Project Directory Tree:\n${cutTree(tree.summary)}`, ...partials] : partials;
    return await mergeSections(sections, run);
  } catch (err) {
    // A cancel during a request ends like a cancel between requests.
    if (isCancelled(err)) return '';
    throw err;
  }
}
