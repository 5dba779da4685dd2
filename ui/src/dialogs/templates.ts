// The sixteen document templates and the nine task lists, in their order on screen.
import type { IconType } from 'react-icons';
import {
  FaAws,
  FaBook,
  FaBug,
  FaClipboardList,
  FaColumns,
  FaDumbbell,
  FaPlane,
  FaProjectDiagram,
  FaRegFileAlt,
  FaSuperscript,
  FaStickyNote,
  FaTerminal,
  FaTicketAlt,
  FaTools,
  FaUserEdit,
} from 'react-icons/fa';
import { INSERTS } from './inserts.generated';
import {
  APP_DEV_AWS_POSTGRES,
  DAILY_JOURNAL,
  DEVOPS_PATCHING,
  JIRA_DESIGN_STORY,
  JIRA_FEATURE_STORY,
  MEETING_NOTES,
  PROJECT_PLAN,
  STUDY_NOTES,
  TRAVEL_LOG,
  WORKOUT_LOG,
} from './outlinedTemplates';
import { localDay, utcDay } from './stamps';

export interface DocumentTemplate {
  id: string;
  icon: IconType;
  /** Which calendar date fills "{date}": the local one, the UTC one, or none. */
  date: 'local' | 'utc' | null;
  text: string;
}

const joined = (lines: readonly string[]) => lines.join('\n');

export const TEMPLATES: readonly DocumentTemplate[] = [
  { id: 'daily_journal', icon: FaRegFileAlt, date: 'local', text: joined(DAILY_JOURNAL) },
  { id: 'meeting_notes', icon: FaStickyNote, date: 'local', text: joined(MEETING_NOTES) },
  { id: 'project_plan', icon: FaClipboardList, date: 'local', text: joined(PROJECT_PLAN) },
  { id: 'study_notes', icon: FaBook, date: 'local', text: joined(STUDY_NOTES) },
  { id: 'travel_log', icon: FaPlane, date: 'local', text: joined(TRAVEL_LOG) },
  { id: 'workout_log', icon: FaDumbbell, date: 'local', text: joined(WORKOUT_LOG) },
  { id: 'bug_report', icon: FaBug, date: 'local', text: INSERTS.bug_report },
  { id: 'diagram_examples', icon: FaProjectDiagram, date: null, text: INSERTS.diagram_examples },
  { id: 'ascii_diagram', icon: FaTerminal, date: null, text: INSERTS.ascii_diagram },
  { id: 'kanban_diagram', icon: FaColumns, date: null, text: INSERTS.kanban_diagram },
  { id: 'app_dev_aws_postgres', icon: FaAws, date: null, text: joined(APP_DEV_AWS_POSTGRES) },
  { id: 'devops_patching', icon: FaTools, date: null, text: joined(DEVOPS_PATCHING) },
  { id: 'katex_example', icon: FaSuperscript, date: null, text: INSERTS.katex_example },
  { id: 'jira_design_story', icon: FaTicketAlt, date: 'utc', text: joined(JIRA_DESIGN_STORY) },
  { id: 'jira_feature_story', icon: FaTicketAlt, date: 'utc', text: joined(JIRA_FEATURE_STORY) },
  { id: 'generic_user_story', icon: FaUserEdit, date: null, text: INSERTS.generic_user_story },
];

/** The template's text at the moment `at`: one stamp for every "{date}" of it. */
export function buildTemplate(template: DocumentTemplate, at: Date = new Date()): string {
  if (!template.date) return template.text;
  const stamp = template.date === 'local' ? localDay(at) : utcDay(at);
  return template.text.split('{date}').join(stamp);
}

export interface TaskTemplate {
  id: string;
  /** The English title and description (the dialog shows the translated keys). */
  label: string;
  description: string;
  markdown: string;
}

export const TASK_TEMPLATES: readonly TaskTemplate[] = [
  { id: 'basic', label: 'Basic Task List', description: 'Simple checked/unchecked items', markdown: INSERTS.basic },
  { id: 'project', label: 'Project Tasks', description: 'Project management template', markdown: INSERTS.project },
  { id: 'daily', label: 'Daily Checklist', description: 'Daily productivity template', markdown: INSERTS.daily },
  { id: 'shopping', label: 'Shopping List', description: 'Nested shopping list', markdown: INSERTS.shopping },
  { id: 'study', label: 'Study Checklist', description: 'Academic study template', markdown: INSERTS.study },
  { id: 'release', label: 'Release Checklist', description: 'Deployment steps', markdown: INSERTS.release },
  { id: 'content', label: 'Content Publishing', description: 'Blog post checklist', markdown: INSERTS.content },
  { id: 'review', label: 'Code Review', description: 'Quality assurance checklist', markdown: INSERTS.review },
  { id: 'habits', label: 'Weekly Habits', description: 'Track recurring habits', markdown: INSERTS.habits },
];
