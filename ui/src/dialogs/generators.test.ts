import { describe, expect, it } from 'vitest';
import { fillParams } from '../app';
import { ENGLISH_TABLE, lookup } from '../i18n';
import {
  addEvent,
  addGanttTask,
  addSection,
  addTimeline,
  editGanttTask,
  ganttIncomplete,
  ganttText,
  initialGantt,
  initialTimeline,
  parseDuration,
  setStartDate,
  removeEvent,
  removeSection,
  removeTimeline,
  rename,
  resizeNames,
  setName,
  tableText,
  timelineText,
} from './generators';

describe('table generator text', () => {
  it('writes the header, alignment and body lines with no blank at the outer bars', () => {
    expect(tableText({ rows: 2, cols: 3 }, resizeNames([], 3))).toBe(
      '|Header 1 | Header 2 | Header 3|\n|:--- | :--- | :---|\n|Cell | Cell | Cell|\n|Cell | Cell | Cell|\n',
    );
    expect(tableText({ rows: 3, cols: 5 }, []).split('\n')).toHaveLength(3 + 2 + 1);
  });

  it('keeps edited names across sizes and fills gaps with default names', () => {
    let names = resizeNames([], 4);
    names = setName(names, 1, 'Owner');
    names = resizeNames(names, 2);
    expect(names).toEqual(['Header 1', 'Owner']);
    expect(resizeNames(names, 4)).toEqual(['Header 1', 'Owner', 'Header 3', 'Header 4']);
    expect(setName([], 2, 'Third')).toEqual(['Header 1', 'Header 2', 'Third']);
  });
});

describe('Gantt generator text', () => {
  it('writes dated tasks under their sections; an empty duration is one day', () => {
    let form = addGanttTask(addGanttTask(initialGantt()));
    form = editGanttTask(form, 0, { startDate: '2026-01-05' });
    form = editGanttTask(form, 1, { startDate: '2026-01-08', section: 'Build', duration: parseDuration('') });
    form = editGanttTask(form, 2, { startDate: '2026-01-09', section: 'Build', duration: parseDuration('12 days') });
    expect(ganttText(form)).toBe(
      [
        '```mermaid',
        'gantt',
        '    title Project Schedule',
        '    section Initial',
        '    Task 1 :task1, 2026-01-05, 3d',
        '    section Build',
        '    Task 2 :task2, 2026-01-08, 1d',
        '    section Build',
        '    Task 3 :task3, 2026-01-09, 12d',
        '```',
      ].join('\n'),
    );
  });

  it.each([
    ['2026-01-05', '2026-01-05'],
    ['2026-1-5', '2026-01-05'],
    [' 20260105 ', '2026-01-05'],
    ['2024-02-29', '2024-02-29'],
    ['2026-02-29', ''],
    ['2026-13-01', ''],
    ['2026-00-10', ''],
    ['2026-01-32', ''],
    ['0000-01-01', ''],
    ['2026-01', ''],
    ['01/05/2026', ''],
    ['', ''],
  ])('the start date typed as %j counts as %j', (text, date) => {
    const form = setStartDate(initialGantt(), 0, text);
    expect(form.tasks[0]).toMatchObject({ startText: text, startDate: date });
    expect(ganttIncomplete(form) === null).toBe(date !== '');
  });

  it('names the first task without a start date instead of leaving it out', () => {
    let form = addGanttTask(addGanttTask(initialGantt()));
    form = editGanttTask(form, 0, { startDate: '2026-01-05' });
    form = editGanttTask(form, 1, { section: 'Later', name: 'Design' });
    const english = (f: typeof form) => {
      const notice = ganttIncomplete(f);
      return notice && fillParams(lookup(ENGLISH_TABLE, notice.key)!, notice.params);
    };
    expect(english(form)).toBe('Task 2 "Design" has no Start Date: enter one to generate the chart.');
    expect(english(editGanttTask(form, 1, { name: ' ', startDate: '2026-02-01' }))).toBe(
      'Task 3 "Task 3" has no Start Date: enter one to generate the chart.',
    );
    expect(english(editGanttTask(form, 1, { name: ' ' }))).toBe('Task 2 has no Start Date: enter one to generate the chart.');
    form = editGanttTask(editGanttTask(form, 1, { startDate: '2026-01-08' }), 2, { startDate: '2026-01-09' });
    expect(ganttIncomplete(form)).toBeNull();
    expect(ganttText(form).split('\n').slice(4, -1)).toEqual([
      '    Task 1 :task1, 2026-01-05, 3d',
      '    section Later',
      '    Design :task2, 2026-01-08, 5d',
      '    Task 3 :task3, 2026-01-09, 5d',
    ]);
  });
});

describe('timeline generator', () => {
  const december = new Date(2026, 11, 20);

  it('starts with the quarter and month of the day and writes the Mermaid text', () => {
    expect(timelineText(initialTimeline(december))).toBe('```mermaid\ntimeline\nsection Q4 \'26\n    Dec 26 : Event Description\n```');
  });

  it('New Section in December moves to January of the next year; timelines and events append last', () => {
    let form = addSection(initialTimeline(december));
    form = addTimeline(form);
    form = addEvent(form);
    expect(timelineText(form)).toBe(
      [
        '```mermaid',
        'timeline',
        "section Q4 '26",
        '    Dec 26 : Event Description',
        "section Q1 '27",
        '    Jan 27 : Event Description',
        '    Feb 27 : Event Description : Event 2',
        '```',
      ].join('\n'),
    );
  });

  it('refuses to remove the only event; a section may lose every timeline', () => {
    const form = initialTimeline(december);
    expect(removeEvent(form, 0, 0, 0)).toBeNull();
    const bare = removeTimeline(form, 0, 0);
    expect(timelineText(bare)).toBe("```mermaid\ntimeline\nsection Q4 '26\n```");
    expect(addEvent(bare)).toBe(bare);
    const none = removeSection(form, 0);
    expect(addTimeline(none)).toBe(none);
    expect(addEvent(none)).toBe(none);
  });

  it('after remove-then-add, ids repeat but an edit changes only the row it was made on', () => {
    let form = addEvent(addEvent(initialTimeline(december))); // events 1, 2, 3
    form = removeEvent(form, 0, 0, 1)!; // ids 1, 3
    form = addEvent(form); // the new event gets id 3 again
    const events = form.sections[0].timelines[0].events;
    expect(events.map((e) => e.id)).toEqual([1, 3, 3]);
    expect(new Set(events.map((e) => e.key)).size).toBe(3);
    form = rename(form, 'Launch', 0, 0, 2);
    expect(form.sections[0].timelines[0].events.map((e) => e.name)).toEqual(['Event Description', 'Event 3', 'Launch']);
  });
});
