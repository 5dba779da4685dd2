import { describe, expect, it } from 'vitest';
import { errorReportMessage, sessionDurationUrl } from './analytics';
import { getOSLabel } from './osLabel';
import { redactMessage } from './redact';

describe('getOSLabel', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', undefined, 'Windows 10+'],
    ['Mozilla/5.0 (Windows NT 6.3; WOW64)', undefined, 'Windows 8.1'],
    ['Mozilla/5.0 (Windows NT 6.2)', undefined, 'Windows 8'],
    ['Mozilla/5.0 (Windows NT 6.1; Trident/7.0)', undefined, 'Windows 7'],
    ['Mozilla/5.0 (Windows NT 5.1)', undefined, 'Windows NT 5.1'],
    ['Mozilla/5.0 (Windows Phone)', undefined, 'Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', undefined, 'macOS 10.15.7'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14.4) Gecko/20100101 Firefox/125.0', undefined, 'macOS 14.4'],
    ['Mozilla/5.0 (Macintosh; PPC Mac OS X)', undefined, 'macOS'],
    // The Mac rule comes first: an iPad that names "Mac OS X" without a version is "macOS".
    ['Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15', undefined, 'macOS'],
    ['Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)', undefined, 'iOS'],
    ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36', undefined, 'ChromeOS'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', undefined, 'Android 14'],
    ['Mozilla/5.0 (Linux; Android 4.4.2; Nexus 5)', undefined, 'Android 4.4.2'],
    ['Mozilla/5.0 (Linux; Android; K)', undefined, 'Android'],
    ['Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0', 'Linux', 'Linux Ubuntu'],
    ['Mozilla/5.0 (X11; Linux x86_64; Fedora) Debian', undefined, 'Linux Fedora'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', 'Linux', 'Linux (Linux)'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', undefined, 'Linux'],
    ['Mozilla/5.0 (X11; FreeBSD amd64; rv:109.0)', undefined, 'FreeBSD'],
    ['Mozilla/5.0 (X11; OpenBSD amd64)', undefined, 'OpenBSD'],
    ['', undefined, 'Unknown'],
  ])('%s -> %s', (ua, hint, label) => {
    expect(getOSLabel(ua, hint)).toBe(label);
  });
});

describe('error report redaction', () => {
  it.each([
    [
      'Push failed: https://alice:s3cret@git.example.com/team/repo.git?token=abc#frag',
      'Push failed: https://[redacted]@git.example.com/team/repo.git?[redacted]#[redacted]',
    ],
    ['GET https://api.example.com/2/files/list failed.', 'GET https://api.example.com/2/files/list failed.'],
    ['open file:///home/alice/diary.md', 'open [path]'],
    ['Clone failed: could not write /home/alice/My Notes/repo: denied', 'Clone failed: could not write [path]: denied'],
    ['Transfer failed writing C:\\Users\\Alice Smith\\Documents\\plan.md: busy', 'Transfer failed writing [path]: busy'],
    ['share \\\\fileserver\\alice\\notes.md gone', 'share [path] gone'],
    ['see ~/notes/today.md and ./draft.md', 'see [path] and [path]'],
    ['Connect dropbox: account alice.smith+work@example.co.uk not allowed', 'Connect dropbox: account [email] not allowed'],
    ['Sync partial: 3/4 errors, and/or 404', 'Sync partial: 3/4 errors, and/or 404'],
  ])('%s', (message, expected) => {
    expect(redactMessage(message)).toBe(expected);
  });

  it('redacts before the 200-character cut, so a secret cut in half cannot survive', () => {
    const message = `${'x'.repeat(180)} https://example.com/p?access_token=${'t'.repeat(100)}`;
    const stored = errorReportMessage(message);
    expect(stored).not.toContain('access_token');
    expect(stored).not.toContain('ttt');
    expect(stored.length).toBeLessThanOrEqual(200);
  });

  it('keeps the first 200 characters of a long message, whole characters only', () => {
    expect(errorReportMessage('a'.repeat(500))).toBe('a'.repeat(200));
    const emoji = '😀'.repeat(300);
    expect(Array.from(errorReportMessage(emoji))).toHaveLength(200);
  });
});

describe('sessionDurationUrl', () => {
  it.each([
    ['https://demo-rtdb.example.com', 'https://demo-rtdb.example.com/analytics/sessions/-Nabc/duration.json'],
    ['https://demo-rtdb.example.com/', 'https://demo-rtdb.example.com/analytics/sessions/-Nabc/duration.json'],
    ['http://127.0.0.1:9000?ns=rizu', 'http://127.0.0.1:9000/analytics/sessions/-Nabc/duration.json?ns=rizu'],
  ])('%s', (base, expected) => {
    expect(sessionDurationUrl(base, '-Nabc')).toBe(expected);
  });

  it('keeps an odd key inside its path segment and refuses a base that is no URL', () => {
    expect(sessionDurationUrl('https://db.example.com', '../x?y')).toBe(
      'https://db.example.com/analytics/sessions/..%2Fx%3Fy/duration.json',
    );
    expect(sessionDurationUrl('', 'k')).toBeNull();
  });
});
