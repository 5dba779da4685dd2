// Operating-system label of a session record, from the browser's user-agent text.
// The first rule that applies decides.

const WINDOWS_NAMES: Record<string, string> = {
  '10.0': 'Windows 10+',
  '6.3': 'Windows 8.1',
  '6.2': 'Windows 8',
  '6.1': 'Windows 7',
};

const LINUX_DISTRIBUTIONS = ['Ubuntu', 'Fedora', 'Debian', 'SUSE', 'Arch', 'Mint'];

function clientHintPlatform(): string | undefined {
  if (typeof navigator === 'undefined') return undefined;
  const data = (navigator as Navigator & { userAgentData?: { platform?: unknown } }).userAgentData;
  return typeof data?.platform === 'string' && data.platform.length > 0 ? data.platform : undefined;
}

export function getOSLabel(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
  hintPlatform: string | undefined = clientHintPlatform(),
): string {
  const ua = userAgent ?? '';
  if (ua.includes('Windows')) {
    const nt = /Windows NT (\d+\.\d+)/.exec(ua);
    if (!nt) return 'Windows';
    return WINDOWS_NAMES[nt[1]] ?? `Windows NT ${nt[1]}`;
  }
  if (ua.includes('Macintosh') || ua.includes('Mac OS X')) {
    const mac = /Mac OS X (\d+[._]\d+(?:[._]\d+)?)/.exec(ua);
    return mac ? `macOS ${mac[1].replace(/_/g, '.')}` : 'macOS';
  }
  if (ua.includes('iPhone') || ua.includes('iPad') || ua.includes('iPod')) return 'iOS';
  if (ua.includes('CrOS')) return 'ChromeOS';
  if (ua.includes('Android')) {
    const android = /Android (\d[\d.]*)/.exec(ua);
    return android ? `Android ${android[1]}` : 'Android';
  }
  if (ua.includes('Linux')) {
    const distribution = LINUX_DISTRIBUTIONS.find((name) => ua.includes(name));
    if (distribution) return `Linux ${distribution}`;
    return hintPlatform ? `Linux (${hintPlatform})` : 'Linux';
  }
  if (ua.includes('FreeBSD')) return 'FreeBSD';
  if (ua.includes('OpenBSD')) return 'OpenBSD';
  return 'Unknown';
}
