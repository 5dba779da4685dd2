// Content reports on AI output: kept on this machine only (local storage, the desktop's mirror
// file, a download in the browser); never sent anywhere.
import { fs, path } from '../platform';

export const REPORT_CATEGORIES = [
  { id: 'offensive', labelKey: 'kevoai.report.category_offensive' },
  { id: 'inaccurate', labelKey: 'kevoai.report.category_inaccurate' },
  { id: 'harmful', labelKey: 'kevoai.report.category_harmful' },
  { id: 'explicit', labelKey: 'kevoai.report.category_explicit' },
  { id: 'spam', labelKey: 'kevoai.report.category_spam' },
  { id: 'other', labelKey: 'kevoai.report.category_other' },
] as const;
export type ReportCategory = (typeof REPORT_CATEGORIES)[number]['id'];

export interface AIContentReport {
  category: string;
  description: string;
  timestamp: string;
  aiAction: string | null;
  aiAgent: string | null;
  aiModel: string | null;
  userPrompt: string | null;
  aiResponse: string | null;
}

export const REPORTS_KEY = 'rizurazede-ai-reports';
export const REPORTS_FILE = 'ai-content-reports.json';
export const MAX_REPORTS = 100;
export const MAX_DESCRIPTION = 500;
export const MAX_RESPONSE = 5000;

const isCategory = (c: string) => REPORT_CATEGORIES.some((r) => r.id === c);

export function loadAIReports(): AIContentReport[] {
  try {
    const raw = localStorage.getItem(REPORTS_KEY);
    if (raw === null) return [];
    const value: unknown = JSON.parse(raw);
    if (Array.isArray(value)) return value as AIContentReport[];
  } catch {
    /* reset below */
  }
  try {
    localStorage.setItem(REPORTS_KEY, '[]');
  } catch {
    /* nothing more to do */
  }
  return [];
}

const lastReports = (reports: readonly AIContentReport[]) => reports.slice(-MAX_REPORTS);

/** Writes the desktop mirror file (the last 100 reports); gives whether it was written. */
export async function writeAIReportsFile(reports: readonly AIContentReport[]): Promise<boolean> {
  try {
    const dir = await path.appDataDir();
    // A first report on a new machine may find no application-data folder yet.
    if (!(await fs.exists(dir))) await fs.mkdir(dir, { recursive: true });
    const file = await path.join(dir, REPORTS_FILE);
    // One write through a temporary file and a rename.
    await fs.writeTextFile(file, JSON.stringify(lastReports(reports), null, 2));
    return true;
  } catch {
    return false;
  }
}

/** Stores a report; gives whether it was stored. */
export function addAIReport(report: AIContentReport): boolean {
  if (!isCategory(report.category)) return false;
  try {
    const copy: AIContentReport = {
      ...report,
      description: (report.description ?? '').slice(0, MAX_DESCRIPTION),
      aiResponse: report.aiResponse ? report.aiResponse.slice(0, MAX_RESPONSE) : null,
    };
    const all = [...loadAIReports(), copy];
    while (all.length > MAX_REPORTS) all.shift();
    localStorage.setItem(REPORTS_KEY, JSON.stringify(all));
    return true;
  } catch {
    return false;
  }
}

/** Offers the stored reports as a download (browser); nothing when none is stored. */
export function downloadAIReports(): void {
  const reports = loadAIReports();
  if (reports.length === 0) return;
  const blob = new Blob([JSON.stringify(reports, null, 2)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = REPORTS_FILE;
  document.body.appendChild(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(url);
}
