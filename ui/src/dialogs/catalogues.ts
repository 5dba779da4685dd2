// The fixed tile lists of the insertion dialogs, in their order on screen. Titles and
// descriptions are translation keys; the texts inserted come from the generated module.
import type { IconType } from 'react-icons';
import {
  FaAlignLeft,
  FaAt,
  FaBold,
  FaBook,
  FaBullseye,
  FaCalendarAlt,
  FaChartBar,
  FaCheckCircle,
  FaCheckSquare,
  FaCircle,
  FaClock,
  FaCode,
  FaCodeBranch,
  FaDatabase,
  FaDownload,
  FaEraser,
  FaExclamationTriangle,
  FaFileCode,
  FaFire,
  FaGlassCheers,
  FaGraduationCap,
  FaHashtag,
  FaHeading,
  FaImage,
  FaImages,
  FaIndent,
  FaItalic,
  FaLevelDownAlt,
  FaLightbulb,
  FaLink,
  FaList,
  FaListOl,
  FaMagic,
  FaMoneyBillWave,
  FaPhone,
  FaProjectDiagram,
  FaQuoteRight,
  FaRegCalendarAlt,
  FaRocket,
  FaRoute,
  FaRulerHorizontal,
  FaSitemap,
  FaStar,
  FaStickyNote,
  FaStream,
  FaStrikethrough,
  FaTable,
  FaTasks,
  FaThumbsDown,
  FaThumbsUp,
  FaTimesCircle,
  FaUserFriends,
  FaWrench,
} from 'react-icons/fa';
import { INSERTS } from './inserts.generated';

/** What a tile does: insert at the caret, insert a diagram, run an editor inserter, or a special. */
export type TileAction =
  | { insert: string }
  | { diagram: string }
  | { inserter: InserterName }
  | { special: 'date' | 'clearText' };

export type InserterName =
  | 'onInsertH1' | 'onInsertH2' | 'onInsertH3' | 'onInsertH4' | 'onInsertH5' | 'onInsertH6'
  | 'onBold' | 'onItalic' | 'onStrike' | 'onCodeLine' | 'onCodeBlock' | 'onNewLine'
  | 'onRuler' | 'onIndent1' | 'onIndent2' | 'onList1' | 'onList2';

export interface TileDef {
  icon: IconType;
  title: string;
  desc: string;
  action: TileAction;
}

const tile = (icon: IconType, title: string, desc: string, action: TileAction): TileDef => ({ icon, title, desc, action });

export const FORMATTING_TILES: TileDef[] = [
  ...([1, 2, 3, 4, 5, 6] as const).map((n) =>
    tile(FaHeading, `headers.h${n}`, `headers.h${n}_desc`, { inserter: `onInsertH${n}` }),
  ),
  tile(FaBold, 'format.bold', 'format.bold_desc', { inserter: 'onBold' }),
  tile(FaItalic, 'format.italic', 'format.italic_desc', { inserter: 'onItalic' }),
  tile(FaStrikethrough, 'format.strike', 'format.strike_desc', { inserter: 'onStrike' }),
  tile(FaCode, 'format.codeline', 'format.codeline_desc', { inserter: 'onCodeLine' }),
  tile(FaFileCode, 'format.codeblock', 'format.codeblock_desc', { inserter: 'onCodeBlock' }),
  tile(FaLevelDownAlt, 'format.newline', 'format.newline_desc', { inserter: 'onNewLine' }),
  tile(FaEraser, 'format.clear_text', 'format.clear_text_desc', { special: 'clearText' }),
];

export const INSERT_TILES: TileDef[] = [
  tile(FaRegCalendarAlt, 'insert.date', 'insert.date_desc', { special: 'date' }),
  tile(FaLink, 'insert.link', 'insert.link_desc', { insert: INSERTS.link }),
  tile(FaCheckSquare, 'insert.checklist', 'insert.checklist_desc', { insert: INSERTS.checklist }),
  tile(FaRulerHorizontal, 'insert.ruler', 'insert.ruler_desc', { inserter: 'onRuler' }),
  tile(FaIndent, 'insert.indent1', 'insert.indent1_desc', { inserter: 'onIndent1' }),
  tile(FaQuoteRight, 'insert.indent2', 'insert.indent2_desc', { inserter: 'onIndent2' }),
  tile(FaList, 'insert.list1', 'insert.list1_desc', { inserter: 'onList1' }),
  tile(FaListOl, 'insert.list2', 'insert.list2_desc', { inserter: 'onList2' }),
];

export const LINK_TILES: TileDef[] = [
  tile(FaLink, 'links.title', 'links.title_desc', { insert: INSERTS.linkTitle }),
  tile(FaBook, 'links.reference', 'links.reference_desc', { insert: INSERTS.linkReference }),
  tile(FaLink, 'links.autolink', 'links.autolink_desc', { insert: INSERTS.linkAuto }),
  tile(FaAt, 'links.email', 'links.email_desc', { insert: INSERTS.linkEmail }),
  tile(FaPhone, 'links.phone', 'links.phone_desc', { insert: INSERTS.linkPhone }),
  tile(FaHashtag, 'links.internal', 'links.internal_desc', { insert: INSERTS.linkInternal }),
  tile(FaDownload, 'links.download', 'links.download_desc', { insert: INSERTS.linkDownload }),
  tile(FaImage, 'links.markdown_img', 'links.markdown_img_desc', { insert: INSERTS.linkMarkdownImage }),
];

export const IMAGE_TILES: TileDef[] = [
  tile(FaImage, 'images.image', 'images.inline', { insert: INSERTS.image }),
  tile(FaLink, 'images.image_link', 'images.image_link_desc', { insert: INSERTS.imageLink }),
  tile(FaImages, 'images.figure', 'images.figure_desc', { insert: INSERTS.imageFigure }),
  tile(FaImage, 'images.link_new_tab', 'images.link_new_tab_desc', { insert: INSERTS.imageLinkTitled }),
];

export const TABLE_TILES: TileDef[] = [
  tile(FaTable, 'tables.2x2', 'tables.2x2_desc', { insert: INSERTS.table2x2 }),
  tile(FaTable, 'tables.3x3', 'tables.3x3_desc', { insert: INSERTS.table3x3 }),
  tile(FaTasks, 'tables.task_list', 'tables.task_list_desc', { insert: INSERTS.tableTaskList }),
  tile(FaTable, 'tables.comparison', 'tables.comparison_desc', { insert: INSERTS.tableComparison }),
  tile(FaRocket, 'tables.roadmap', 'tables.roadmap_desc', { insert: INSERTS.tableRoadmap }),
  tile(FaStar, 'tables.premium', 'tables.premium_desc', { insert: INSERTS.tablePremium }),
];

export const FOOTNOTE_TILES: TileDef[] = [
  tile(FaAlignLeft, 'footer.simple', 'footer.simple_desc', { insert: INSERTS.footnoteSimple }),
  tile(FaListOl, 'footer.multiple', 'footer.multiple_desc', { insert: INSERTS.footnoteMultiple }),
  tile(FaHashtag, 'footer.numbered', 'footer.numbered_desc', { insert: INSERTS.footnoteNumbered }),
  tile(FaGraduationCap, 'footer.academic', 'footer.academic_desc', { insert: INSERTS.footnoteAcademic }),
];

export const MERMAID_TILES: TileDef[] = [
  tile(FaRoute, 'mermaid.journey', 'mermaid.journey_desc', { diagram: INSERTS.mermaidJourney }),
  tile(FaProjectDiagram, 'mermaid.flowchart', 'mermaid.flowchart_desc', { diagram: INSERTS.mermaidFlowchart }),
  tile(FaStream, 'mermaid.gantt', 'mermaid.gantt_desc', { diagram: INSERTS.mermaidGantt }),
  tile(FaSitemap, 'mermaid.graphtd', 'mermaid.graphtd_desc', { diagram: INSERTS.mermaidGraphLR }),
  tile(FaDatabase, 'mermaid.erdiag', 'mermaid.erdiag_desc', { diagram: INSERTS.mermaidErDiagram }),
  tile(FaCalendarAlt, 'mermaid.timeline', 'mermaid.timeline_desc', { diagram: INSERTS.mermaidTimeline }),
  tile(FaCodeBranch, 'mermaid.gitgraph', 'mermaid.gitgraph_desc', { diagram: INSERTS.mermaidGitGraph }),
  tile(FaSitemap, 'mermaid.classdiag', 'mermaid.classdiag_desc', { diagram: INSERTS.mermaidClassDiagram }),
  tile(FaTable, 'mermaid.block', 'mermaid.block_desc', { diagram: INSERTS.mermaidBlock }),
];

export const UML_TILES: TileDef[] = [
  tile(FaSitemap, 'uml.class', 'uml.class_desc', { diagram: INSERTS.umlClass }),
  tile(FaStream, 'uml.sequence', 'uml.sequence_desc', { diagram: INSERTS.umlSequence }),
  tile(FaUserFriends, 'uml.usecase', 'uml.usecase_desc', { diagram: INSERTS.umlUseCase }),
  tile(FaProjectDiagram, 'uml.activity', 'uml.activity_desc', { diagram: INSERTS.umlActivity }),
  tile(FaTable, 'uml.component', 'uml.component_desc', { diagram: INSERTS.umlComponent }),
  tile(FaCodeBranch, 'uml.state', 'uml.state_desc', { diagram: INSERTS.umlState }),
  tile(FaWrench, 'uml.process_elimination', 'uml.process_elimination_desc', { diagram: INSERTS.umlProcessElimination }),
  tile(FaDatabase, 'uml.db_replication', 'uml.db_replication_desc', { diagram: INSERTS.umlDbReplication }),
  tile(FaGraduationCap, 'uml.llm_training', 'uml.llm_training_desc', { diagram: INSERTS.umlLlmTraining }),
];

/** The 40 symbols of the Symbols dialog, four rows of ten. */
export const SYMBOLS: readonly string[] = [
  0x2206, 0x2207, 0x2211, 0x221a, 0x221e, 0x2116, 0x2220, 0x22c0, 0x22c1, 0x2234,
  0x2235, 0x2236, 0x2237, 0x2238, 0x2239, 0x22a2, 0x22a3, 0x22a4, 0x22a5, 0x00a9,
  0x2190, 0x2191, 0x2192, 0x2193, 0x2194, 0x2195, 0x2196, 0x2197, 0x2198, 0x2199,
  0x21c4, 0x21c5, 0x21c6, 0x21c8, 0x21c9, 0x21ca, 0x21d0, 0x21d1, 0x21d2, 0x21d3,
].map((code) => String.fromCodePoint(code));

export interface IconRecord {
  /** The emoji text the tile inserts. */
  icon: string;
  /** Caption key suffix: "icons.labels." + label. */
  label: string;
  /** The glyph shown, and its colour. */
  component: IconType;
  color: string;
}

const rec = (codes: number[], label: string, component: IconType, color: string): IconRecord => ({
  icon: String.fromCodePoint(...codes),
  label,
  component,
  color,
});

/** Four categories (status, actions, colors, symbols) of six, flattened in that order. */
export const ICONS: IconRecord[] = [
  rec([0x2705], 'check', FaCheckCircle, '#4ade80'),
  rec([0x274c], 'cross', FaTimesCircle, '#f87171'),
  rec([0x26a0, 0xfe0f], 'warning', FaExclamationTriangle, '#facc15'),
  rec([0x2b50], 'star', FaStar, '#fbbf24'),
  rec([0x1f525], 'fire', FaFire, '#f97316'),
  rec([0x1f4a1], 'bulb', FaLightbulb, '#facc15'),
  rec([0x1f4dd], 'memo', FaStickyNote, '#38bdf8'),
  rec([0x1f680], 'rocket', FaRocket, '#a8a29e'),
  rec([0x1f3af], 'target', FaBullseye, '#f43f5e'),
  rec([0x1f4ca], 'chart', FaChartBar, '#818cf8'),
  rec([0x1f527], 'wrench', FaWrench, '#9ca3af'),
  rec([0x1f4c5], 'calendar', FaCalendarAlt, '#60a5fa'),
  rec([0x1f535], 'blue', FaCircle, '#3b82f6'),
  rec([0x1f7e2], 'green', FaCircle, '#22c55e'),
  rec([0x1f534], 'red', FaCircle, '#ef4444'),
  rec([0x1f7e1], 'yellow', FaCircle, '#eab308'),
  rec([0x1f7e3], 'purple', FaCircle, '#a855f7'),
  rec([0x1f7e0], 'orange', FaCircle, '#f97316'),
  rec([0x2728], 'sparkles', FaMagic, '#e879f9'),
  rec([0x1f389], 'party', FaGlassCheers, '#ec4899'),
  rec([0x1f44d], 'thumbs_up', FaThumbsUp, '#60a5fa'),
  rec([0x1f44e], 'thumbs_down', FaThumbsDown, '#ef4444'),
  rec([0x1f4b0], 'money', FaMoneyBillWave, '#22c55e'),
  rec([0x23f0], 'clock', FaClock, '#94a3b8'),
];
