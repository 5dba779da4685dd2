import { describe, expect, it } from 'vitest';
import * as gitPath from './gitPath';
import { matrixRowStatus, parseLog, parsePorcelainStatus, statusFromMatrix } from './parsers';
import { splitUserInfo } from './repoDir';
import { parseProgress } from './desktopGitManager';
import { isAuthFailure, isPushRejected, refuseOptionLike, repoNameFromUrl, stripUserInfo, urlOrigin } from './urls';

describe('history parser', () => {
  it.each([
    ['plain subject', 'abc|Fix typo|Ann Lee|ann@x.org|1700000000', 'Fix typo', 'Ann Lee', 'ann@x.org', 1700000000],
    ['"|" in the subject', 'abc|a | b || c|Ann|ann@x.org|1700000001', 'a | b || c', 'Ann', 'ann@x.org', 1700000001],
    ['subject ending in "|"', 'abc|pipe at end||Bo|b@x|5', 'pipe at end|', 'Bo', 'b@x', 5],
    ['empty subject', 'abc||Bo|b@x|5', '', 'Bo', 'b@x', 5],
  ])('%s', (_, line, message, name, email, timestamp) => {
    expect(parseLog(`\n${line}\n\n`)).toEqual([{ oid: 'abc', message, author: { name, email, timestamp } }]);
  });

  it('skips lines with too few fields and keeps the order', () => {
    const out = parseLog('a|one|N|e|1\ngarbage\nb|two|N|e|2');
    expect(out.map((c) => c.oid)).toEqual(['a', 'b']);
  });
});

describe('porcelain status', () => {
  it('sorts each line by its two columns, the first line included', () => {
    const out = [' M first.md', 'M  staged.md', 'MM both.md', '?? new.md', 'UU conflict.md', 'A  added.md', ' D gone.md', 'R  a.md -> b.md', '', '   '].join('\n');
    expect(parsePorcelainStatus(out)).toEqual({
      modified: ['first.md', 'both.md', 'gone.md'],
      staged: ['staged.md', 'both.md', 'added.md', 'a.md -> b.md'],
      untracked: ['new.md'],
    });
  });

  it('maps the library status matrix like its one-file status', () => {
    expect([
      matrixRowStatus(0, 2, 0),
      matrixRowStatus(0, 2, 2),
      matrixRowStatus(1, 2, 1),
      matrixRowStatus(1, 2, 2),
      matrixRowStatus(1, 2, 3),
      matrixRowStatus(1, 0, 1),
      matrixRowStatus(1, 0, 0),
      matrixRowStatus(1, 1, 1),
    ]).toEqual(['*added', 'added', '*modified', 'modified', '*modified', '*deleted', 'deleted', 'unmodified']);
    expect(statusFromMatrix([['n.md', 0, 2, 0], ['m.md', 1, 2, 1], ['s.md', 1, 2, 2], ['same.md', 1, 1, 1]])).toEqual({
      modified: ['m.md'],
      staged: ['s.md'],
      untracked: ['n.md'],
    });
  });
});

describe('clone folder from a URL', () => {
  it.each([
    ['https://host/org/project.git', 'project'],
    ['https://host/org/project', 'project'],
    ['https://host/org/', 'repo'],
    ['https://host/my.gitwork.git', 'mywork.git'],
    ['https://host/.git', 'repo'],
    ['https://host/..git', 'repo'],
    ['https://host/x/..', 'repo'],
    ['https://host/x/.', 'repo'],
    ['https://host/a\\..\\b', 'repo'],
    ['https://host/a\u0007b', 'repo'],
    ['https://host/a\nb', 'repo'],
    ['https://host/a..b.git', 'a..b'],
  ])('%j -> %s', (url, name) => {
    expect(repoNameFromUrl(url)).toBe(name);
  });
});

describe('argument guard and addresses', () => {
  it('refuses option-like values only', () => {
    expect(() => refuseOptionLike('--upload-pack=touch /tmp/x', 'repository URL')).toThrow(/must not begin with "-"/);
    expect(() => refuseOptionLike('-b', 'branch')).toThrow();
    expect(() => refuseOptionLike('https://host/a-b.git', 'repository URL')).not.toThrow();
    expect(() => refuseOptionLike('docs/-x.md', 'path')).not.toThrow();
  });

  it.each([
    ['https://Host.Example/a.git', 'https://host.example'],
    ['https://host:443/a', 'https://host'],
    ['http://127.0.0.1:8080/a.git', 'http://127.0.0.1:8080'],
    ['https://u:p@host:8443/a', 'https://host:8443'],
    ['git@host.example:org/a.git', 'ssh://host.example'],
    ['not a url', null],
    ['', null],
  ])('origin of %j is %j', (url, origin) => {
    expect(urlOrigin(url)).toBe(origin);
  });

  it('strips user-info from every address in a text and splits it off a URL', () => {
    expect(stripUserInfo('fatal: https://me:s3cret@host/a.git and http://tok@h2/b')).toBe(
      'fatal: https://host/a.git and http://h2/b',
    );
    expect(splitUserInfo('https://me:p%40ss@host/a.git')).toEqual({ url: 'https://host/a.git', username: 'me', password: 'p@ss' });
    expect(splitUserInfo('ssh://git@host/a.git')).toEqual({ url: 'ssh://git@host/a.git' });
  });

  it('recognises authentication failures and rejected pushes in git and library words', () => {
    for (const m of ['HTTP Error: 401 Unauthorized', "fatal: could not read Username for 'http://h': terminal prompts disabled", 'fatal: Authentication failed for'])
      expect(isAuthFailure(m)).toBe(true);
    for (const m of [' ! [rejected]        main -> main (fetch first)', 'error: failed to push some refs\nhint: Updates were rejected because', 'Push rejected because it was not a simple fast-forward'])
      expect(isPushRejected(m)).toBe(true);
    expect(isAuthFailure('Repository not found')).toBe(false);
  });

  it('reads the last phase and percent of git progress output', () => {
    expect(parseProgress("Cloning into 'x'...\nremote: Counting objects:  50% (1/2)\rReceiving objects:  42% (84/200)\r")).toEqual({
      phase: 'Receiving objects',
      percent: 42,
    });
    expect(parseProgress('nothing')).toBeNull();
  });
});

describe('gitPath', () => {
  it('joins, relates and splits "/" paths', () => {
    expect(gitPath.join('/repo', '', 'a//b', 'c.md')).toBe('/repo/a/b/c.md');
    expect(gitPath.relative('/repo', '/repo/docs/a.md')).toBe('docs/a.md');
    expect([gitPath.dirname('/a/b'), gitPath.dirname('/a'), gitPath.dirname('a'), gitPath.dirname('a/b/')]).toEqual(['/a', '/', '.', 'a']);
    expect([gitPath.basename('/a/b/'), gitPath.basename('')]).toEqual(['b', '']);
    expect([gitPath.extname('a/b.MD'), gitPath.extname('.gitignore'), gitPath.extname('a.b/c')]).toEqual(['.MD', '', '']);
  });
});
