// The Extra dialog's generators. Their output is appended to the end of the document. The Gantt
// and timeline forms keep their entries across openings until the program ends; the table
// generator starts empty each time.
import { useRef, useState } from 'react';
import { FaCalendarAlt, FaCheck, FaTable, FaTimes } from 'react-icons/fa';
import { create } from 'zustand';
import { useAppActions, useAppStore, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import {
  addEvent,
  addGanttTask,
  addSection,
  addTimeline,
  defaultHeader,
  editGanttTask,
  ganttIncomplete,
  ganttText,
  initialGantt,
  initialTimeline,
  parseDuration,
  removeEvent,
  removeSection,
  removeTimeline,
  rename,
  resizeNames,
  setName,
  setStartDate,
  tableText,
  timelineText,
  type GanttForm,
  type TableSize,
  type TimelineForm,
} from './generators';
import { appendText } from './insertion';
import './dialogs.css';
import './generators.css';

const GRID = 10;

export function AutoTableModal({ close }: DialogProps<'auto-table'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  const [hover, setHover] = useState<TableSize>({ rows: 0, cols: 0 });
  const [chosen, setChosen] = useState<TableSize | null>(null);
  const [names, setNames] = useState<string[]>([]);
  const hovering = hover.rows > 0 && hover.cols > 0;
  const shown = hovering ? hover : chosen;
  const inputs = shown?.cols ?? 0;

  const insert = () => {
    if (!chosen) return;
    appendText(store, tableText(chosen, names));
    close();
  };

  return (
    <ModalFrame className="auto-modal table-generator" onClose={close}>
      <h2 className="tile-dialog-heading">
        <FaTable aria-hidden /> {t('auto_generate.table')}
      </h2>
      <div className="table-split-container">
        <div className="table-left-column">
          <div className="table-grid-container" onMouseLeave={() => setHover({ rows: 0, cols: 0 })}>
            {Array.from({ length: GRID * GRID }, (_, i) => {
              const r = Math.floor(i / GRID) + 1;
              const c = (i % GRID) + 1;
              const active = shown !== null && r <= shown.rows && c <= shown.cols;
              return (
                <div
                  key={i}
                  className={active ? 'table-grid-cell active' : 'table-grid-cell'}
                  data-row={r}
                  data-col={c}
                  onMouseEnter={() => setHover({ rows: r, cols: c })}
                  onClick={() => {
                    setChosen({ rows: r, cols: c });
                    setNames((list) => resizeNames(list, c));
                  }}
                />
              );
            })}
          </div>
          <div className="table-grid-dimensions">{shown ? `${shown.cols} x ${shown.rows}` : t('auto_generate.table_desc')}</div>
        </div>
        <div className="table-right-column">
          {inputs === 0 ? (
            <p className="table-generator-hint">
              Select table dimensions on the left and then update the column header names as required.
            </p>
          ) : (
            Array.from({ length: inputs }, (_, k) => (
              <input
                key={k}
                type="text"
                className="table-header-input"
                value={names[k] ?? defaultHeader(k + 1)}
                placeholder={`Column ${k + 1}`}
                onChange={(e) => {
                  const value = e.target.value;
                  setNames((list) => setName(list, k, value));
                }}
              />
            ))
          )}
        </div>
      </div>
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={close}>
          <FaTimes aria-hidden /> {t('actions.cancel')}
        </button>
        <button type="button" className="modal-button confirm-button" disabled={!chosen} onClick={insert}>
          <FaCheck aria-hidden /> {t('auto_generate.insert')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}

// The forms live as long as the page: closing the dialog keeps what was entered.
export const useGanttForm = create<GanttForm>(() => initialGantt());
export const useTimelineForm = create<TimelineForm>(() => initialTimeline());

/**
 * A task's start date: typed (YYYY-MM-DD) or chosen in the calendar. The web view's own date field
 * is not used for typing: it shows today's date while empty and, in the desktop window, drops
 * typed digits; it serves only as the calendar behind the button.
 */
function StartDateField({ text, date, onChange }: { text: string; date: string; onChange: (text: string) => void }) {
  const calendar = useRef<HTMLInputElement>(null);
  const openCalendar = () => {
    const picker = calendar.current;
    if (!picker) return;
    try {
      picker.showPicker();
    } catch {
      picker.focus();
      picker.click();
    }
  };
  return (
    <span className="start-date">
      <input
        type="text"
        inputMode="numeric"
        placeholder="YYYY-MM-DD"
        value={text}
        aria-label="Start date"
        aria-invalid={text.trim() !== '' && !date}
        onChange={(e) => onChange(e.target.value)}
      />
      <button type="button" className="start-date-calendar" title="Choose a date" aria-label="Choose a date" onClick={openCalendar}>
        <FaCalendarAlt aria-hidden />
      </button>
      <input ref={calendar} type="date" tabIndex={-1} aria-hidden className="start-date-picker" value={date} onChange={(e) => onChange(e.target.value)} />
    </span>
  );
}

export function AutoGanttModal({ close }: DialogProps<'auto-gantt'>) {
  const cancel = useLanguage().t('actions.cancel');
  const store = useAppStore();
  const { notify } = useAppActions();
  const form = useGanttForm();
  const update = (next: GanttForm) => useGanttForm.setState(next, true);
  return (
    <ModalFrame className="gantt-generator" onClose={close} closeOnOverlay={false} closeOnEscape={false}>
      <h2>Gantt Chart Generator</h2>
      <input
        type="text"
        className="project-title"
        value={form.title}
        aria-label="Chart title"
        onChange={(e) => update({ ...form, title: e.target.value })}
      />
      <div className="task-labels">
        <span>Task Name</span>
        <span>Start Date</span>
        <span>Section Name</span>
        <span>⌛ days</span>
        <span>Task Dependency</span>
      </div>
      {form.tasks.map((task, index) => (
        <div key={task.key} className="task-inputs">
          <input
            type="text"
            placeholder="Task name"
            value={task.name}
            onChange={(e) => update(editGanttTask(form, index, { name: e.target.value }))}
          />
          <StartDateField text={task.startText} date={task.startDate} onChange={(text) => update(setStartDate(form, index, text))} />
          <input
            type="text"
            placeholder="Section name"
            value={task.section}
            onChange={(e) => update(editGanttTask(form, index, { section: e.target.value }))}
          />
          <input
            type="number"
            className="input-days"
            min={1}
            placeholder="Duration (days)"
            value={task.duration ?? ''}
            onChange={(e) => update(editGanttTask(form, index, { duration: parseDuration(e.target.value) }))}
          />
          <select
            value={task.dependency}
            aria-label="Task dependency"
            onChange={(e) => update(editGanttTask(form, index, { dependency: e.target.value }))}
          >
            <option value="">No dependency</option>
            {form.tasks.slice(0, index).map((before) => (
              <option key={before.key} value={`task${before.id}`}>
                After {before.name}
              </option>
            ))}
          </select>
        </div>
      ))}
      <ModalActions>
        <button type="button" className="modal-button alternative" onClick={() => update(addGanttTask(form))}>
          Add Task
        </button>
        <button
          type="button"
          className="modal-button primary"
          onClick={() => {
            const missing = ganttIncomplete(form);
            if (missing) {
              notify(missing.key, missing.params, 'error');
              return;
            }
            appendText(store, ganttText(form));
            close();
          }}
        >
          Generate
        </button>
        <button type="button" className="modal-button cancel-button" onClick={close}>
          {cancel}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}

export function AutoTimelineModal({ close }: DialogProps<'auto-timeline'>) {
  const cancel = useLanguage().t('actions.cancel');
  const store = useAppStore();
  const form = useTimelineForm();
  const update = (next: TimelineForm) => useTimelineForm.setState(next, true);
  const dropEvent = (s: number, t: number, e: number) => {
    const next = removeEvent(form, s, t, e);
    if (next) update(next);
    else store.actions.showToast('You must have at least one event in a timeline', 'warning');
  };
  return (
    <ModalFrame className="time-modal-content" onClose={close} closeOnOverlay={false}>
      <div className="time-headers-section">
        <h2>Mermaid Timeline Generator</h2>
      </div>
      {form.sections.map((section, s) => (
        <div key={section.key} className="time-generator-section">
          <div className="time-left-column">
            <div className="time-row">
              <input
                type="text"
                className="time-input-section"
                placeholder="Section Name"
                value={section.name}
                onChange={(e) => update(rename(form, e.target.value, s))}
              />
              <button type="button" className="modal-button cancel-button" onClick={() => update(removeSection(form, s))}>
                Remove Section
              </button>
            </div>
            {section.timelines.map((tl, t) => (
              <div key={tl.key} className="time-row">
                <input
                  type="text"
                  className="time-input-timeline"
                  placeholder="Timeline Name"
                  value={tl.name}
                  onChange={(e) => update(rename(form, e.target.value, s, t))}
                />
                <button type="button" className="modal-button cancel-button" onClick={() => update(removeTimeline(form, s, t))}>
                  Remove Timeline
                </button>
              </div>
            ))}
          </div>
          <div className="time-right-column">
            {section.timelines.map((tl, t) =>
              tl.events.map((ev, e) => (
                <div key={`${tl.key}-${ev.key}`} className="time-row">
                  <textarea
                    className="time-input time-textarea-large"
                    placeholder="Event Description"
                    value={ev.name}
                    onChange={(event) => update(rename(form, event.target.value, s, t, e))}
                  />
                  <button type="button" className="modal-button cancel-button" onClick={() => dropEvent(s, t, e)}>
                    Remove Event
                  </button>
                </div>
              )),
            )}
          </div>
        </div>
      ))}
      <div className="time-generator-buttons">
        <button type="button" className="modal-button alternative" onClick={() => update(addSection(form))}>
          New Section
        </button>
        <button type="button" className="modal-button alternative" onClick={() => update(addTimeline(form))}>
          New Timeline
        </button>
        <button type="button" className="modal-button alternative" onClick={() => update(addEvent(form))}>
          New Event
        </button>
      </div>
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={close}>
          {cancel}
        </button>
        <button
          type="button"
          className="modal-button primary"
          onClick={() => {
            appendText(store, timelineText(form));
            close();
          }}
        >
          Insert Timeline
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
