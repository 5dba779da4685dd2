// Templates, task lists and the Extra dialog.
import {
  FaCalendarAlt,
  FaCheckSquare,
  FaExchangeAlt,
  FaFileImport,
  FaFilePdf,
  FaFileWord,
  FaMagic,
  FaRegFileAlt,
  FaStream,
  FaTable,
  FaTasks,
} from 'react-icons/fa';
import { hasIntegration, isDialogRegistered, loadIntegration, useAppStore, type AppStore, type DialogKind, type DialogProps } from '../app';
import { useLanguage } from '../i18n';
import type { ExtraHook } from './extraHooks';
import { insertText } from './insertion';
import { buildTemplate, TASK_TEMPLATES, TEMPLATES } from './templates';
import { TileDialog, type ShownTile } from './TileDialog';

export function TemplatesModal({ close }: DialogProps<'templates'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  const tiles: ShownTile[] = TEMPLATES.map((template) => ({
    icon: template.icon,
    title: t(`templates.${template.id}`),
    desc: t(`templates.${template.id}_desc`),
    run: () => insertText(store, `${buildTemplate(template)}\n\n`),
  }));
  return <TileDialog kind="templates" icon={FaRegFileAlt} heading={t('menu.templates')} sections={[{ tiles }]} close={close} />;
}

export function TasksModal({ close }: DialogProps<'tasks'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  const tiles: ShownTile[] = TASK_TEMPLATES.map((task) => ({
    icon: FaCheckSquare,
    title: t(`templates.tasks.${task.id}`),
    desc: t(`templates.tasks.${task.id}_desc`),
    run: () => insertText(store, `${task.markdown}\n\n`),
  }));
  return (
    <TileDialog
      kind="task"
      icon={FaTasks}
      heading={t('menu.tasks')}
      intro={<p className="task-modal-subtitle">{t('modals.tasks.subtitle')}</p>}
      sections={[{ title: t('modals.tasks.section_title'), tiles }]}
      close={close}
    />
  );
}

/** Runs an import or transfer tile through the feature that serves it, or says it is missing. */
export function runExtraHook(store: AppStore, hook: ExtraHook, name: string): void {
  if (hasIntegration(hook)) {
    void loadIntegration(hook)
      .then((action) => action?.(store))
      .catch((error: unknown) => store.actions.showToast(error instanceof Error ? error.message : String(error), 'error'));
    return;
  }
  if (isDialogRegistered(hook as DialogKind)) {
    store.actions.openDialog(hook as DialogKind);
    return;
  }
  store.actions.notify('safeguards.feature_unavailable', { feature: name }, 'info');
}

export function ExtraModal({ close }: DialogProps<'extra'>) {
  const { t } = useLanguage();
  const store = useAppStore();
  const app = store.actions;
  // Titles fall back to English when the language has no text for them.
  const text = (key: string, english: string) => t(key, english) || english;
  const hook = (id: ExtraHook, title: string) => () => runExtraHook(store, id, title);
  const title = {
    md: text('templates.import_md', 'Import MD'),
    docx: text('templates.import_docx', 'Import Docx'),
    pdf: text('templates.import_pdf', 'Import PDF'),
    transfer: text('auto_generate.transfer_md', 'Transfer MD'),
  };
  const tiles: ShownTile[] = [
    { icon: FaTable, title: t('auto_generate.table'), desc: t('auto_generate.table_desc'), run: () => app.openDialog('auto-table') },
    { icon: FaStream, title: t('auto_generate.gantt'), desc: t('auto_generate.gantt_desc'), run: () => app.openDialog('auto-gantt') },
    { icon: FaCalendarAlt, title: t('auto_generate.timeline'), desc: t('auto_generate.timeline_desc'), run: () => app.openDialog('auto-timeline') },
    { icon: FaFileImport, title: title.md, desc: text('templates.import_md_desc', 'Import Markdown from URL'), run: hook('import-url', title.md) },
    { icon: FaFileWord, title: title.docx, desc: text('templates.import_docx_desc', 'Import Word Document to Markdown'), run: hook('import-docx', title.docx) },
    { icon: FaFilePdf, title: title.pdf, desc: text('templates.import_pdf_desc', 'Import PDF Document to Markdown'), run: hook('import-pdf', title.pdf) },
    {
      icon: FaExchangeAlt,
      title: title.transfer,
      desc: text('auto_generate.transfer_md_desc', 'Copy MD files between local and cloud'),
      run: () => {
        app.closeDialog('extra');
        runExtraHook(store, 'transfer', title.transfer);
      },
    },
  ];
  return <TileDialog kind="auto" icon={FaMagic} heading={t('toolbar.auto')} sections={[{ tiles }]} close={close} />;
}
