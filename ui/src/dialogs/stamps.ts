// Date texts of the Insert dialog and the templates, built from the date's parts: locale
// formatting differs between engines (some put a narrow no-break space before AM/PM).
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
export const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** "Sat Dec 12 11:32:26 AM GMT 2026": local date and 12-hour time; "GMT" whatever the zone. */
export function dateStamp(at: Date = new Date()): string {
  const hours = at.getHours();
  const time = `${hours % 12 || 12}:${pad(at.getMinutes())}:${pad(at.getSeconds())} ${hours < 12 ? 'AM' : 'PM'}`;
  return `${WEEKDAYS[at.getDay()]} ${MONTHS[at.getMonth()]} ${pad(at.getDate())} ${time} GMT ${pad(at.getFullYear(), 4)}`;
}

/** YYYY-MM-DD of the local calendar date. */
export function localDay(at: Date = new Date()): string {
  return `${pad(at.getFullYear(), 4)}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** YYYY-MM-DD of the UTC calendar date (the date part of the ISO form). */
export function utcDay(at: Date = new Date()): string {
  return at.toISOString().slice(0, 10);
}
