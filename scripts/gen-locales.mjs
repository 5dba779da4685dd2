#!/usr/bin/env node
// Builds the English translation table (ui/src/locales/en.json) from the Markdown text that
// lists the catalogue: "Section `name` (N keys):" headings, "Group `a.b`:" headings and
// "- `key`: "text"" lines. Checks every section's stated key count and the total.
//
//   node scripts/gen-locales.mjs <source.md> [--out <file>] [--check]
//
// --check compares the result with the committed table instead of writing it.

import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runGenerator } from './generator-cli.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const DEFAULT_OUT = resolve(HERE, '../ui/src/locales/en.json');
const START = 'Keys and English texts, section by section:';
const END = 'Keys that no screen looks up:';
const EXPECTED = { sections: 28, keys: 598 };

// Texts that the catalogue describes in words instead of quoting. Each value must contain
// the quoted pieces of its description, in order.
const DESCRIBED = {
  'menu.website_desc': 'Visit https://rizurazede.app',
  'modals.git_credentials.username_help':
    '⚠️ Use your Git provider username (e.g., <strong>johndoe</strong>), NOT your email address',
  'modals.clone.repo_url_placeholder':
    'https://github.com/user/repo.git or https://gitlab.com/user/repo.git',
  'modals.import_md.url_placeholder': 'https://example.com/file.md',
};

// The program's own texts, which the catalogue does not list: the questions and notices that keep
// a user's work and secrets (a file changed on disk, unsaved text, imports and themes too large, an
// incomplete chart, Markdown past the renderer's bounds, decrypted text saved in the clear, another
// file's text saved over the current one, credentials through a proxy, a repository not trusted, the answers of the repository trust
// question, a write that was refused or failed, an import over unsaved text, an AI agent out of reach, a
// commit git knows no author for) and the other texts the program adds.
// They follow the catalogue's sections as one more section.
export const PROGRAM_SECTION = {
  safeguards: {
    disk_changed_title: 'File changed on disk',
    disk_changed_message:
      '"{{name}}" was changed by another program since it was opened or saved here. ' +
      'Overwrite it with the text in the editor, or reload it from disk and drop the changes made here?',
    overwrite: 'Overwrite',
    reload_from_disk: 'Reload from disk',
    reloaded_from_disk: 'File reloaded from disk',
    unsaved_title: 'Unsaved changes',
    discard: 'Discard',
    unsaved_close_named: '"{{name}}" has changes that are not saved. Save them before closing?',
    unsaved_close_unnamed: 'The document has changes that are not saved. Save them before closing?',
    unsaved_open_named: '"{{name}}" has changes that are not saved. Save them before opening another document?',
    unsaved_open_unnamed: 'The document has changes that are not saved. Save them before opening another document?',
    import_converted_too_large: 'The converted document is larger than {{size}} MB and was not imported.',
    import_word_too_large: 'The Word document unpacks to more than {{size}} MB and was not imported.',
    import_word_unreadable:
      "The Word document's table of contents is not where the file says it is, " +
      'so its unpacked size cannot be checked against the {{size}} MB limit and it was not imported.',
    gantt_no_start_named: 'Task {{id}} "{{name}}" has no Start Date: enter one to generate the chart.',
    gantt_no_start: 'Task {{id}} has no Start Date: enter one to generate the chart.',
    theme_too_large: 'The theme is larger than {{size}} KB and was not imported.',
    theme_too_many_variables: 'The theme declares more than {{count}} variables and was not imported.',
    theme_skipped_too_large: 'The custom theme "{{name}}" is larger than {{size}} KB and was not applied: the default theme is used.',
    theme_skipped_too_many_variables:
      'The custom theme "{{name}}" declares more than {{count}} variables and was not applied: the default theme is used.',
    markdown_nesting_limit: 'From line {{line}} on, quotes and lists nested deeper than {{depth}} levels are shown as plain text.',
    markdown_delimiter_limit:
      'From line {{line}} on, a paragraph holds more than {{count}} emphasis marks, brackets, backticks or dollar signs: ' +
      'the rest of its lines is shown as written, without formatting.',
    markdown_underline_limit: 'From line {{line}} on, more than {{count}} underlined headings follow one another: the underlines after that are shown as plain text.',
    markdown_time_limit:
      'Lines {{line}} to {{to}} are left out of the preview: they could not be rendered within {{seconds}} seconds. ' +
      'The document itself is unchanged; the rest is shown.',
    markdown_time_limit_line:
      'Line {{line}} is left out of the preview: it could not be rendered within {{seconds}} seconds. ' +
      'The document itself is unchanged; the rest is shown.',
    message_time_limit: 'This message is shown as written: it could not be rendered within {{seconds}} seconds.',
    preview_working: 'Rendering the preview…',
    image_export_working: 'Exporting {{kind}}...',
    trust_folder_changed:
      'The folder changed while the trust question was shown, so nothing was trusted. ' +
      'To trust the repository that is there now, click "Not trusted" again.',
    trust_asked_again_in: 'A repository was refused a moment ago. The trust question can be asked again in {{seconds}} seconds.',
    trust_question_open: 'Another trust question is open: answer it first.',
    decrypted_save_title: 'Save decrypted text without encryption?',
    decrypted_save_message:
      'This text was decrypted from an encrypted file. Saving writes it unencrypted to {{target}}.\n' +
      'Use "Save As" or an encrypted export to keep it elsewhere.',
    decrypted_target_note: 'the note "{{name}}"',
    decrypted_target_repository: '"{{name}}" in the repository "{{repository}}"',
    save_unencrypted: 'Save unencrypted',
    other_text_save_title: "Save the text of another file?",
    other_text_save_message: 'Save the text of {{source}} into {{target}}? Its content will be replaced.',
    replace: 'Replace',
    proxy_consent_title: 'Send credentials through the CORS proxy?',
    proxy_consent_message:
      'Your Git credentials would pass through the CORS proxy {{proxy}}. ' +
      'Allow this proxy, or set the CORS proxy to none for servers that allow cross-origin requests.',
    allow: 'Allow',
    repository_not_trusted: 'Not trusted',
    repository_trust_tip: 'Trust this repository so that git may run in it',
    repository_untrusted_message:
      'The repository {{folder}} is not trusted, so git runs nothing in it: no status, history, commit or fetch. ' +
      'Its settings and hooks could run programs on this computer. To use git here, click "{{button}}" beside KevoGit.',
    repository_stays_untrusted:
      'The repository stays untrusted: git runs nothing in it. The trust question can be asked again only after a minute.',
    repository_trusted: 'Repository trusted: {{folder}}',
    language_storage_full: 'The translation could not be stored: browser storage is full.',
    team_not_configured: 'KevoTeam is not set up in this build: no realtime database is configured.',
    theme_unsafe_css:
      'Theme CSS may only define colours: @import, url() to other addresses, expression() and javascript: are not allowed',
    update_unsaved_confirm:
      'Your document has unsaved changes. Download the new version and close RizuRazede anyway? Unsaved changes will be lost.',
    write_failed: 'Nothing was written to "{{path}}": {{reason}}',
    write_reason_program_folder:
      'programs are started from this folder (it is on PATH), so RizuRazede writes nothing there. Choose another folder.',
    write_reason_program: 'it is a program started from a folder on PATH, and RizuRazede never writes programs.',
    write_reason_git_settings: "it is one of git's own settings files, which RizuRazede never writes.",
    write_reason_hidden:
      'it is a hidden file or folder, or what a hidden link points to, and it was not opened in RizuRazede.',
    write_reason_hard_links: 'the file has other names (hard links) and was not opened in RizuRazede.',
    write_reason_outside: 'it lies outside the files and folders opened in RizuRazede.',
    write_reason_permission: 'permission denied.',
    write_reason_read_only: 'the disk is read-only.',
    write_reason_disk_full: 'the disk is full.',
    write_reason_folder: 'a folder has that name.',
    write_reason_python_tool: 'it lies in a Python project, where pytest runs files named "test….txt" and pip reads requirement files, so RizuRazede does not write, rename or remove a file of that name there. Give the file another name in your file manager (for example ending in .md), or keep the text in a folder outside the project.',
    remove_failed: '"{{path}}" was not deleted: {{reason}}',
    save_waiting: 'Saving "{{name}}"… it waits for the save before it.',
    save_running: 'Saving "{{name}}"…',
    saved_again: '"{{name}}" had been deleted or moved away by another program: it is written again under its old name.',
    leftover_title: 'Text left by a save that was cut short',
    leftover_message:
      'A save of "{{name}}" was cut short (the program was stopped during it) and left text beside it that the file does not hold, in "{{leftover}}". ' +
      'Open that text in the editor? It goes under "{{name}}" only when you save; if you keep the file as it is, nothing changes and the text stays where it is.',
    leftover_open: 'Open that text',
    leftover_keep: 'Keep the file as it is',
    change_reason_folder: 'it is a folder: RizuRazede removes and renames only Markdown, text and export files, one at a time.',
    change_reason_not_a_file: 'it is a link or a special file: RizuRazede removes and renames only Markdown, text and export files.',
    change_reason_not_a_document: 'RizuRazede removes and renames only Markdown, text and export files.',
    save_as_kept_name: 'The document is still "{{name}}": Save writes there.',
    save_as_kept_untitled: 'The document has no file yet: use Save As to choose one.',
    import_replace_title: 'Replace the document?',
    import_replace_message:
      'The document has unsaved changes. Replace it with the imported text? The unsaved changes will be lost.',
    import_not_applied: 'The import was not applied; the document is unchanged.',
    ai_unreachable_local: 'cannot reach {{agent}} at {{where}} — is it running? (File → APIConfig sets the agent)',
    ai_unreachable_remote:
      'cannot reach {{agent}} at {{where}} — is this computer online? (File → APIConfig sets the agent)',
    ai_no_answer_in_time: '{{agent}} did not answer within {{seconds}} s.',
    commit_identity_missing:
      'Git does not know who you are — set user.name and user.email in git, or enter the name and e-mail this commit should carry.',
    commit_identity_name: 'Name',
    commit_identity_email: 'E-mail',
    commit_identity_required: 'Enter the name and e-mail this commit should carry',
    commit_identity_invalid: 'Enter a name and an e-mail address such as ada@example.org',
    import_cancelled: 'The import was cancelled; the document is unchanged.',
    export_password_too_short: 'The password must be at least {{count}} characters long. Nothing was exported.',
    export_already_running: 'An export is already running. Please wait until it has finished.',
    writes_documents_only: 'RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file',
    import_address_too_large: 'The document is larger than {{size}} MB and was not imported.',
    import_address_unreachable: '{{error}} (the server could not be reached, or it does not let this program read the address)',
    import_address_not_text: 'The address answered with {{type}}, not with a text document.',
    import_address_binary: 'The address answered with binary data, not with a text document.',
    import_address_not_utf8: 'The address answered with text that is not UTF-8 and named no other character set.',
    import_not_docx: 'This file is not a Word document (.docx) or it is damaged.',
    ocr_engine_unreachable: 'The text-recognition engine could not be loaded from {{url}} ({{reason}}).',
    ocr_engine_status: 'The text-recognition engine could not be loaded from {{url}} (status {{status}}).',
    ocr_file_too_large: '{{url}} is larger than expected; it was not used.',
    ocr_file_digest: 'The text-recognition engine file {{url}} does not match its expected digest; it was not used.',
    ocr_needs_simd: 'Text recognition needs WebAssembly SIMD, which this web view lacks.',
    export_too_large_image: 'The document is too large to draw as one PNG image ({{width}} x {{height}} pixels). Nothing was saved.',
    export_too_large_image_use_pdf:
      'The document is too large to draw as one PNG image ({{width}} x {{height}} pixels). Nothing was saved. ' +
      'Export it to PDF instead: the PDF is drawn page by page.',
    export_too_large_pdf_page: 'The document is too large to draw as a PDF page ({{width}} x {{height}} pixels). Nothing was saved.',
    note_file_missing: 'The file of "{{title}}" is missing. Choose where to save the note.',
    note_file_missing_encrypted: 'The file of "{{title}}" is missing. Nothing was saved; export the note encrypted to keep it.',
    note_password_unknown: 'The password of this encrypted note is not known. Open the note again to save it.',
    clone_cancelled: 'Clone cancelled.',
    git_clone_failed: 'Git clone failed: {{reason}}',
    clone_folder_browse:
      'RizuRazede cannot clone into the typed folder "{{folder}}". Choose the folder with Browse...: ' +
      'the repository is then copied into a new folder inside it.',
    git_detached_push: 'HEAD is detached (no branch is checked out). Check out a branch before you push.',
    git_detached_pull: 'HEAD is detached (no branch is checked out). Check out a branch before you pull.',
    git_option_like_url: 'Refused: the repository URL must not begin with "-" ({{value}})',
    git_option_like_folder: 'Refused: the target folder must not begin with "-" ({{value}})',
    git_option_like_branch: 'Refused: the branch must not begin with "-" ({{value}})',
    git_option_like_path: 'Refused: the path must not begin with "-" ({{value}})',
    cors_proxy_invalid: 'The CORS proxy must be an http:// or https:// address',
    dialog_load_failed: 'Failed to load this dialog. Please try again.',
    panel_load_failed: 'Failed to load this panel. Please try again.',
    feature_unavailable: '{{feature}} is not available in this version.',
    ai_request_cancelled: 'KevoAI ({{id}}) — request cancelled.',
    ignore_rule_skipped: 'Ignore rule "{{line}}" was skipped: {{reason}}',
    ai_host_invalid: '{{agent}} host "{{url}}" is not a valid address.',
    ai_key_unencrypted:
      '{{agent}}: refusing to send your API key over unencrypted {{protocol}} to {{host}}. ' +
      'Use an https:// address (or a server on this machine) in Settings > About > KevoAI API Hosting.',
    notes_library_load_failed: 'Failed to load the notes library. Please try again.',
    open_reason_not_utf8: 'not UTF-8 text',
    open_reason_not_text: 'not a text file',
    open_reason_missing: 'no such file',
    open_reason_permission: 'permission denied',
    open_reason_folder: 'it is a folder',
    open_reason_unreadable: 'the file could not be read',
    offline_placeholder_not_saved: "The offline placeholder is not the note's content and was not saved",
    question_open: 'Another question is open: answer it first.',
    clone_asked_again_in: 'A repository was refused a moment ago. The clone can be asked for again in {{seconds}} seconds.',
    start_folder_gone: 'The folder RizuRazede was started in no longer exists, so "{{name}}" cannot be opened.',
  },
};

const QUOTED = /"((?:[^"\\]|\\.)*)"/g;
const SECTION_RE = /^Section `([a-z_]+)` \((\d+) keys?\):$/;
const GROUP_RE = /^Group `([a-z_.]+)`(?: of section `([a-z_]+)`)?:$/;
const LEAF_RE = /^- `([A-Za-z0-9_]+)`: (.+)$/;

function fail(message) {
  throw new Error(message);
}

function unquote(body) {
  return JSON.parse(`"${body}"`);
}

function leafValue(key, raw) {
  const whole = /^"((?:[^"\\]|\\.)*)"$/.exec(raw);
  if (whole) return unquote(whole[1]);
  const chosen = DESCRIBED[key];
  if (chosen === undefined) fail(`${key}: text is described, not quoted, and has no chosen value`);
  let at = 0;
  for (const m of raw.matchAll(QUOTED)) {
    const piece = unquote(m[1]);
    const found = chosen.indexOf(piece, at);
    if (found < 0) fail(`${key}: chosen value lacks the quoted piece ${JSON.stringify(piece)}`);
    at = found + piece.length;
  }
  return chosen;
}

export function parseCatalogue(markdown, expected = EXPECTED) {
  const lines = markdown.split(/\r?\n/);
  const from = lines.indexOf(START);
  const to = lines.indexOf(END, from + 1);
  if (from < 0 || to < 0) fail(`catalogue not found: expected the lines "${START}" and "${END}"`);

  const table = {};
  const stated = new Map();
  const counted = new Map();
  let section = null;
  let target = null;

  for (const line of lines.slice(from + 1, to)) {
    let m;
    if ((m = SECTION_RE.exec(line))) {
      section = m[1];
      if (Object.hasOwn(table, section)) fail(`section ${section} appears twice`);
      table[section] = {};
      target = table[section];
      stated.set(section, Number(m[2]));
      counted.set(section, 0);
    } else if ((m = GROUP_RE.exec(line))) {
      if (!section) fail(`group ${m[1]} outside a section`);
      if (m[2] && m[2] !== section) fail(`group ${m[1]} names section ${m[2]} inside ${section}`);
      const path = m[2] ? [m[1]] : m[1].split('.');
      if (!m[2] && path[0] !== section) fail(`group ${m[1]} does not belong to section ${section}`);
      target = table[section];
      for (const name of m[2] ? path : path.slice(1)) {
        if (!Object.hasOwn(target, name)) target[name] = {};
        else if (typeof target[name] !== 'object') fail(`group ${m[1]} collides with a text`);
        target = target[name];
      }
    } else if ((m = LEAF_RE.exec(line))) {
      if (!target) fail(`text ${m[1]} outside a section`);
      const path = groupPath(table, section, target);
      const key = [...path, m[1]].join('.');
      if (Object.hasOwn(target, m[1])) fail(`${key} appears twice`);
      const value = leafValue(key, m[2]);
      if (value.length === 0) fail(`${key} is empty`);
      target[m[1]] = value;
      counted.set(section, counted.get(section) + 1);
    } else if (line.startsWith('- `')) {
      fail(`unreadable text line: ${line}`);
    }
  }

  for (const [name, n] of stated) {
    if (counted.get(name) !== n) fail(`section ${name}: ${counted.get(name)} keys, stated ${n}`);
  }
  const total = [...counted.values()].reduce((a, b) => a + b, 0);
  if (stated.size !== expected.sections) fail(`${stated.size} sections, expected ${expected.sections}`);
  if (total !== expected.keys) fail(`${total} keys, expected ${expected.keys}`);
  return table;
}

// The dotted path from the table root to the object `target` within `section`.
function groupPath(table, section, target) {
  const walk = (node, path) => {
    if (node === target) return path;
    for (const [name, child] of Object.entries(node)) {
      if (child && typeof child === 'object') {
        const found = walk(child, [...path, name]);
        if (found) return found;
      }
    }
    return null;
  };
  return walk(table[section], [section]);
}

export function serialize(table) {
  return `${JSON.stringify(table, null, 2)}\n`;
}

function main(argv) {
  return runGenerator(argv, {
    name: 'gen-locales',
    defaultOut: DEFAULT_OUT,
    sourceHelp: 'a Markdown file holding the catalogue tables',
    sourceWord: 'the catalogue',
    build: (markdown) => {
      const table = parseCatalogue(markdown);
      for (const key of Object.keys(DESCRIBED)) {
        const value = key.split('.').reduce((node, name) => node?.[name], table);
        if (value !== DESCRIBED[key]) fail(`chosen value for ${key}, which the catalogue does not describe`);
      }
      for (const name of Object.keys(PROGRAM_SECTION)) if (Object.hasOwn(table, name)) fail(`section ${name} is the program's own`);
      return serialize({ ...table, ...PROGRAM_SECTION });
    },
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv);
}
