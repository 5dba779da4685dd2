// The table, Gantt and timeline generators: their form state, its changes and the text each
// builds. Rows are changed by their position in the list; `key` is a private counter for React
// only, so ids that repeat after a removal never make two rows one.
import { MONTHS } from './stamps';

let lastKey = 0;
const nextKey = () => ++lastKey;

// ---- table ----

export interface TableSize {
  rows: number;
  cols: number;
}

export const defaultHeader = (position: number) => `Header ${position}`;

/** The names for `cols` columns: those already given, then default ones. */
export function resizeNames(names: readonly string[], cols: number): string[] {
  return Array.from({ length: cols }, (_, i) => names[i] ?? defaultHeader(i + 1));
}

/** Stores `value` as the name at `index`, first filling the list with default names. */
export function setName(names: readonly string[], index: number, value: string): string[] {
  const next = [...names];
  for (let i = next.length; i < index; i++) next.push(defaultHeader(i + 1));
  next[index] = value;
  return next;
}

export function tableText({ rows, cols }: TableSize, names: readonly string[]): string {
  const row = (cells: string[]) => `|${cells.join(' | ')}|\n`;
  const all = resizeNames(names, cols);
  return row(all) + row(Array(cols).fill(':---')) + row(Array(cols).fill('Cell')).repeat(rows);
}

// ---- Gantt ----

export interface GanttTask {
  id: number;
  key: number;
  name: string;
  /** What the date field holds, as typed or as chosen in the calendar. */
  startText: string;
  /** The date that text names, as YYYY-MM-DD; empty while it names none. */
  startDate: string;
  section: string;
  /** Whole days; null when the field holds no digits. */
  duration: number | null;
  /** "task" and the id of an earlier task, or empty. */
  dependency: string;
}

export interface GanttForm {
  title: string;
  tasks: GanttTask[];
}

export function initialGantt(): GanttForm {
  return { title: 'Project Schedule', tasks: [{ id: 1, key: nextKey(), name: 'Task 1', startText: '', startDate: '', section: '', duration: 3, dependency: '' }] };
}

export function addGanttTask(form: GanttForm): GanttForm {
  const id = form.tasks.length + 1;
  return { ...form, tasks: [...form.tasks, { id, key: nextKey(), name: `Task ${id}`, startText: '', startDate: '', section: '', duration: 5, dependency: '' }] };
}

export function editGanttTask(form: GanttForm, index: number, patch: Partial<Omit<GanttTask, 'id' | 'key'>>): GanttForm {
  return { ...form, tasks: form.tasks.map((task, i) => (i === index ? { ...task, ...patch } : task)) };
}

/**
 * The date a start-date text names, as YYYY-MM-DD (the calendar's form), or empty when it names
 * none: YYYY-MM-DD (month and day may have one digit) or YYYYMMDD, and only a day the calendar has.
 */
export function parseStartDate(text: string): string {
  const parts = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$/.exec(text) ?? /^\s*(\d{4})(\d{2})(\d{2})\s*$/.exec(text);
  if (!parts) return '';
  const [year, month, day] = parts.slice(1).map(Number);
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  if (year < 1 || date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return '';
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** The date field of task `index` now holds `text` (typed, or a calendar's YYYY-MM-DD). */
export function setStartDate(form: GanttForm, index: number, text: string): GanttForm {
  return editGanttTask(form, index, { startText: text, startDate: parseStartDate(text) });
}

/** The duration field's text read as an integer from its leading digits; null without any. */
export function parseDuration(text: string): number | null {
  const digits = /^\s*(\d+)/.exec(text);
  return digits ? Number(digits[1]) : null;
}

/**
 * What keeps the chart from being generated: the notice (text key and its values) naming the first
 * task without a start date by its number and name; null when every task has one. A task is never
 * left out of the chart.
 */
export function ganttIncomplete({ tasks }: GanttForm): { key: string; params: { id: number; name?: string } } | null {
  const task = tasks.find((t) => !t.startDate);
  if (!task) return null;
  return task.name.trim()
    ? { key: 'safeguards.gantt_no_start_named', params: { id: task.id, name: task.name } }
    : { key: 'safeguards.gantt_no_start', params: { id: task.id } };
}

/** The chart's text; every task is written (see `ganttIncomplete` for tasks without a date). */
export function ganttText({ title, tasks }: GanttForm): string {
  const lines = ['```mermaid', 'gantt', `    title ${title}`, '    section Initial'];
  for (const task of tasks) {
    if (task.section) lines.push(`    section ${task.section}`);
    // A duration left empty counts as one day.
    lines.push(`    ${task.name} :task${task.id}, ${task.startDate}, ${task.duration ?? 1}d`);
  }
  lines.push('```');
  return lines.join('\n');
}

// ---- timeline ----

export interface MonthCursor {
  /** 0 to 11. */
  month: number;
  /** The year modulo 100. */
  year: number;
}

export interface TimelineEvent {
  id: number;
  key: number;
  name: string;
}

export interface Timeline {
  id: number;
  key: number;
  name: string;
  events: TimelineEvent[];
}

export interface TimelineSection {
  id: number;
  key: number;
  name: string;
  timelines: Timeline[];
}

export interface TimelineForm {
  cursor: MonthCursor;
  sections: TimelineSection[];
}

export const cursorOf = (at: Date): MonthCursor => ({ month: at.getMonth(), year: at.getFullYear() % 100 });
export const advance = ({ month, year }: MonthCursor): MonthCursor => (month === 11 ? { month: 0, year: year + 1 } : { month: month + 1, year });
const quarterName = ({ month, year }: MonthCursor) => `Q${Math.floor(month / 3) + 1} '${year}`;
const monthName = ({ month, year }: MonthCursor) => `${MONTHS[month]} ${year}`;

const firstEvent = (): TimelineEvent => ({ id: 1, key: nextKey(), name: 'Event Description' });
const newTimelineAt = (id: number, cursor: MonthCursor): Timeline => ({ id, key: nextKey(), name: monthName(cursor), events: [firstEvent()] });
const newSectionAt = (id: number, cursor: MonthCursor): TimelineSection => ({
  id,
  key: nextKey(),
  name: quarterName(cursor),
  timelines: [newTimelineAt(1, cursor)],
});

export function initialTimeline(at: Date = new Date()): TimelineForm {
  const cursor = cursorOf(at);
  return { cursor, sections: [newSectionAt(1, cursor)] };
}

export function addSection(form: TimelineForm): TimelineForm {
  const cursor = advance(form.cursor);
  return { cursor, sections: [...form.sections, newSectionAt(form.sections.length + 1, cursor)] };
}

const mapAt = <T>(list: readonly T[], index: number, change: (item: T) => T): T[] =>
  list.map((item, i) => (i === index ? change(item) : item));

/** Appends a timeline to the last section; without a section nothing changes. */
export function addTimeline(form: TimelineForm): TimelineForm {
  const last = form.sections.length - 1;
  if (last < 0) return form;
  const cursor = advance(form.cursor);
  return {
    cursor,
    sections: mapAt(form.sections, last, (s) => ({ ...s, timelines: [...s.timelines, newTimelineAt(s.timelines.length + 1, cursor)] })),
  };
}

/** Appends an event to the last timeline of the last section; without one nothing changes. */
export function addEvent(form: TimelineForm): TimelineForm {
  const last = form.sections.length - 1;
  const timeline = last >= 0 ? form.sections[last].timelines.length - 1 : -1;
  if (timeline < 0) return form;
  return {
    ...form,
    sections: mapAt(form.sections, last, (s) => ({
      ...s,
      timelines: mapAt(s.timelines, timeline, (tl) => {
        const id = tl.events.length + 1;
        return { ...tl, events: [...tl.events, { id, key: nextKey(), name: `Event ${id}` }] };
      }),
    })),
  };
}

export const removeSection = (form: TimelineForm, s: number): TimelineForm => ({
  ...form,
  sections: form.sections.filter((_, i) => i !== s),
});

export const removeTimeline = (form: TimelineForm, s: number, t: number): TimelineForm => ({
  ...form,
  sections: mapAt(form.sections, s, (section) => ({ ...section, timelines: section.timelines.filter((_, i) => i !== t) })),
});

/** Removes an event, or answers null when it is the only one of its timeline. */
export function removeEvent(form: TimelineForm, s: number, t: number, e: number): TimelineForm | null {
  if ((form.sections[s]?.timelines[t]?.events.length ?? 0) <= 1) return null;
  return {
    ...form,
    sections: mapAt(form.sections, s, (section) => ({
      ...section,
      timelines: mapAt(section.timelines, t, (tl) => ({ ...tl, events: tl.events.filter((_, i) => i !== e) })),
    })),
  };
}

/** Renames the section [s], its timeline [s, t] or that timeline's event [s, t, e]. */
export function rename(form: TimelineForm, name: string, s: number, t?: number, e?: number): TimelineForm {
  return {
    ...form,
    sections: mapAt(form.sections, s, (section) =>
      t === undefined
        ? { ...section, name }
        : {
            ...section,
            timelines: mapAt(section.timelines, t, (tl) =>
              e === undefined ? { ...tl, name } : { ...tl, events: mapAt(tl.events, e, (ev) => ({ ...ev, name })) },
            ),
          },
    ),
  };
}

export function timelineText({ sections }: TimelineForm): string {
  const lines = ['```mermaid', 'timeline'];
  for (const section of sections) {
    lines.push(`section ${section.name}`);
    for (const tl of section.timelines) lines.push(`    ${tl.name} : ${tl.events.map((e) => e.name).join(' : ')}`);
  }
  lines.push('```');
  return lines.join('\n');
}
