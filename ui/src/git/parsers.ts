// Readers of git's output: `status --porcelain`, the history format, and the in-browser status.
import type { GitCommitInfo, GitStatus } from './types';

export const emptyStatus = (): GitStatus => ({ modified: [], staged: [], untracked: [] });

/**
 * `git status --porcelain`: the first two characters of each line are the index and working-tree
 * columns, the path starts at the fourth (kept as git printed it).
 */
export function parsePorcelainStatus(output: string): GitStatus {
  const status = emptyStatus();
  for (const line of output.split(/\r?\n/)) {
    if (line.trim() === '' || line.length < 4) continue;
    const index = line[0];
    const tree = line[1];
    const path = line.slice(3);
    if (index === '?' && tree === '?') {
      status.untracked.push(path);
      continue;
    }
    if ('MADRC'.includes(index)) status.staged.push(path);
    if (tree === 'M' || tree === 'D') status.modified.push(path);
  }
  return status;
}

/** The history format: id, subject, author name, e-mail and time, joined by "|". */
export const LOG_FORMAT = '--pretty=format:%H|%s|%an|%ae|%at';

/**
 * One entry per line. The id is read from the front and the time, e-mail and name from the end,
 * so a "|" inside the subject stays in the subject.
 */
export function parseLog(output: string): GitCommitInfo[] {
  const entries: GitCommitInfo[] = [];
  for (const line of output.trim().split(/\r?\n/)) {
    if (line.trim() === '') continue;
    const fields = line.split('|');
    if (fields.length < 5) continue;
    const oid = fields[0];
    const timestamp = Number.parseInt(fields[fields.length - 1], 10);
    const email = fields[fields.length - 2];
    const name = fields[fields.length - 3];
    const message = fields.slice(1, fields.length - 3).join('|');
    entries.push({ oid, message, author: { name, email, timestamp: Number.isFinite(timestamp) ? timestamp : 0 } });
  }
  return entries;
}

/**
 * The git library's one-file status word for a row of its status matrix
 * ([head, workdir, stage]: 0 absent; workdir 1 same as head, 2 different; stage 1 same as head,
 * 2 same as workdir, 3 different from both).
 */
export function matrixRowStatus(head: number, workdir: number, stage: number): string {
  if (!head) {
    if (!workdir) return stage ? '*absent' : 'absent';
    if (!stage) return '*added';
    return stage === 2 ? 'added' : '*added';
  }
  if (!workdir) return stage ? '*deleted' : 'deleted';
  if (!stage) return workdir === 1 ? '*undeleted' : '*undeletemodified';
  if (workdir === 1) return stage === 1 ? 'unmodified' : '*unmodified';
  return stage === 2 ? 'modified' : '*modified';
}

const STATUS_LIST: Record<string, keyof GitStatus> = {
  modified: 'staged',
  '*modified': 'modified',
  added: 'staged',
  '*added': 'untracked',
  deleted: 'staged',
  '*deleted': 'modified',
};

export function statusFromMatrix(rows: [string, number, number, number][]): GitStatus {
  const status = emptyStatus();
  for (const [path, head, workdir, stage] of rows) {
    const list = STATUS_LIST[matrixRowStatus(head, workdir, stage)];
    if (list) status[list].push(path);
  }
  return status;
}
