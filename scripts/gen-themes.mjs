#!/usr/bin/env node
// Writes the five built-in theme sheets beside the default one (ui/public/themes/<id>.css).
// The default sheet is the template: every theme keeps its groups, their order and its variable
// names, and replaces the values from its palette below. Black & White differs in form: one-line
// group titles, a 74th variable and rules of its own.
//
//   node scripts/gen-themes.mjs          write the sheets
//   node scripts/gen-themes.mjs --check  exit 1 when a written sheet differs from what it would write
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const themesDir = path.join(root, 'ui', 'public', 'themes');

// Values every theme shares with the default (shadows and the focus ring).
const SHARED = ['--shadow-sm', '--shadow-md', '--shadow-lg', '--shadow-xl', '--focus-ring'];

const THEMES = {
  'ocean-blue': {
    title: 'OCEAN BLUE',
    values: {
      '--bg-root': '#1a2332',
      '--btn-help-bg': '#d4f0f7', '--btn-help-text': '#0a3a4a', '--btn-help-border': '#0a3a4a',
      '--btn-menu-gradient-start': '#2e5c8a', '--btn-menu-gradient-end': '#1a3a5a',
      '--btn-menu-hover-gradient-start': '#3a6c9c', '--btn-menu-hover-gradient-end': '#2e5c8a',
      '--color-text-button': '#e8f4f8', '--btn-menu-border': '1px solid #2a4a6a',
      '--btn-mermaid-gradient-start': '#2a64a8', '--btn-mermaid-gradient-end': '#2e6ca2',
      '--btn-mermaid-hover-gradient-start': '#2e6ca2', '--btn-mermaid-hover-gradient-end': '#2a64a8',
      '--bg-editor': '#0a1015', '--color-text-editor': '#e8f4f8', '--border-primary': '#4a90e2',
      '--bg-preview': '#f7fbff', '--color-text-preview': '#f7fbff', '--bg-code-block': '#e1ecf5',
      '--color-text-code': '#0a1a2a', '--bg-table-header': '#e6f0fa', '--border-dark': '#1a3a5a',
      '--bg-dropdown': '#16283a', '--bg-dropdown-hover': '#21384f', '--color-text-dropdown': '#e8f4f8',
      '--color-text-light': '#c4d8e6', '--border-secondary': '#2a4a6a',
      '--separator-gradient-start': 'rgba(232, 244, 248, 0.03)', '--separator-gradient-end': 'rgba(232, 244, 248, 0.08)',
      '--bg-modal': '#0f1822', '--bg-modal-overlay': 'rgba(5, 10, 20, 0.6)', '--color-text-primary': '#e8f4f8',
      '--color-text-modal': '#f2f8fb', '--color-text-muted': '#a9c1d3', '--color-text-muted-dark': '#8fa9bd',
      '--bg-card': 'rgba(90, 160, 242, 0.05)', '--border-card': 'rgba(90, 160, 242, 0.25)',
      '--border-card-light': 'rgba(90, 160, 242, 0.15)', '--btn-primary-modal': '#5aa0f2',
      '--btn-primary-modal-text': '#0a1015', '--btn-cancel': '#3a4a5a', '--btn-submit': '#1f5fa8',
      '--bg-input': '#16283a', '--border-input': '#3a5a7a', '--btn-primary': '#1f5fa8',
      '--context-menu-bg': '#f4f9fd', '--context-menu-border': '#a9c1d3', '--context-menu-hover': '#e1ecf5',
      '--context-menu-text': '#0a1a2a', '--context-menu-shadow': 'rgba(5, 20, 40, 0.25)',
      '--link-color': '#7db8f7', '--link-hover': '#a3cdfa', '--link-hover-light': '#c0ddfb', '--focus-border': '#5aa0f2',
      '--color-primary': '#1a2332', '--color-primary-light': '#21384f', '--color-primary-dark': '#0f1822',
      '--color-primary-darker': '#0a1015', '--color-primary-border': '#2a4a6a',
      '--color-text-secondary': 'rgba(232, 244, 248, 0.87)', '--color-text-dark': '#0a1a2a',
      '--btn-standard': '#2e5c8a', '--btn-standard-hover': '#3a6c9c', '--btn-auto': '#1f5fa8',
      '--btn-html': '#2a64a8', '--btn-format': '#1a3a5a', '--shadow-mermaid': 'rgba(74, 144, 226, 0.3)',
    },
    light: { '--color-text-primary': '#0a2a40', '--bg-root': '#f0f8ff', '--btn-standard-hover': '#e1ecf5', '--link-hover': '#1f5fa8', '--color-text-modal': '#f2f8fb' },
  },
  'sunset-orange': {
    title: 'SUNSET ORANGE',
    values: {
      '--bg-root': '#2a1810',
      '--btn-help-bg': '#ffe4d0', '--btn-help-text': '#5a2810', '--btn-help-border': '#5a2810',
      '--btn-menu-gradient-start': '#8a4a2a', '--btn-menu-gradient-end': '#5a2a1a',
      '--btn-menu-hover-gradient-start': '#9c5a36', '--btn-menu-hover-gradient-end': '#8a4a2a',
      '--color-text-button': '#ffe8d8', '--btn-menu-border': '1px solid #6a3a20',
      '--btn-mermaid-gradient-start': '#a04a18', '--btn-mermaid-gradient-end': '#8f3f12',
      '--btn-mermaid-hover-gradient-start': '#8f3f12', '--btn-mermaid-hover-gradient-end': '#a04a18',
      '--bg-editor': '#1a0f08', '--color-text-editor': '#ffe8d8', '--border-primary': '#d97a3a',
      '--bg-preview': '#fffaf5', '--color-text-preview': '#fffaf5', '--bg-code-block': '#f7e6d8',
      '--color-text-code': '#2a1208', '--bg-table-header': '#fbeee2', '--border-dark': '#5a2a1a',
      '--bg-dropdown': '#3a2216', '--bg-dropdown-hover': '#4a2e1e', '--color-text-dropdown': '#ffe8d8',
      '--color-text-light': '#eccbb4', '--border-secondary': '#5a3420',
      '--separator-gradient-start': 'rgba(255, 232, 216, 0.03)', '--separator-gradient-end': 'rgba(255, 232, 216, 0.08)',
      '--bg-modal': '#2a1810', '--bg-modal-overlay': 'rgba(20, 8, 2, 0.6)', '--color-text-primary': '#ffe8d8',
      '--color-text-modal': '#fff3ea', '--color-text-muted': '#dcb79e', '--color-text-muted-dark': '#c49d84',
      '--bg-card': 'rgba(255, 156, 82, 0.05)', '--border-card': 'rgba(255, 156, 82, 0.25)',
      '--border-card-light': 'rgba(255, 156, 82, 0.15)', '--btn-primary-modal': '#ff9c52',
      '--btn-primary-modal-text': '#1a0f08', '--btn-cancel': '#5a4034', '--btn-submit': '#a04a18',
      '--bg-input': '#3a2216', '--border-input': '#7a4a30', '--btn-primary': '#a04a18',
      '--context-menu-bg': '#fff8f2', '--context-menu-border': '#dcb79e', '--context-menu-hover': '#f7e6d8',
      '--context-menu-text': '#2a1208', '--context-menu-shadow': 'rgba(40, 15, 5, 0.25)',
      '--link-color': '#ffb27a', '--link-hover': '#ffc89e', '--link-hover-light': '#ffd9bb', '--focus-border': '#ff9c52',
      '--color-primary': '#2a1810', '--color-primary-light': '#3a2216', '--color-primary-dark': '#221309',
      '--color-primary-darker': '#1a0f08', '--color-primary-border': '#5a3420',
      '--color-text-secondary': 'rgba(255, 232, 216, 0.87)', '--color-text-dark': '#2a1208',
      '--btn-standard': '#8a4a2a', '--btn-standard-hover': '#9c5a36', '--btn-auto': '#a04a18',
      '--btn-html': '#b5561c', '--btn-format': '#5a2a1a', '--shadow-mermaid': 'rgba(255, 140, 66, 0.3)',
    },
    light: { '--color-text-primary': '#4a2008', '--bg-root': '#fff8f0', '--btn-standard-hover': '#f7e6d8', '--link-hover': '#a04a18', '--color-text-modal': '#fff3ea' },
  },
  'jade-green': {
    title: 'JADE GREEN',
    values: {
      '--bg-root': '#1a2e1a',
      '--btn-help-bg': '#d4f0d4', '--btn-help-text': '#0a3a0a', '--btn-help-border': '#0a3a0a',
      '--btn-menu-gradient-start': '#2e5c2e', '--btn-menu-gradient-end': '#1a3a1a',
      '--btn-menu-hover-gradient-start': '#3a6c3a', '--btn-menu-hover-gradient-end': '#2e5c2e',
      '--color-text-button': '#e8f8e8', '--btn-menu-border': '1px solid #2a4a2a',
      '--btn-mermaid-gradient-start': '#2f7a2f', '--btn-mermaid-gradient-end': '#2e6c2e',
      '--btn-mermaid-hover-gradient-start': '#2e6c2e', '--btn-mermaid-hover-gradient-end': '#2f7a2f',
      '--bg-editor': '#0a150a', '--color-text-editor': '#e8f8e8', '--border-primary': '#4a9e4a',
      '--bg-preview': '#f7fcf7', '--color-text-preview': '#f7fcf7', '--bg-code-block': '#e2f0e2',
      '--color-text-code': '#0a2a0a', '--bg-table-header': '#e8f4e8', '--border-dark': '#1a3a1a',
      '--bg-dropdown': '#1f361f', '--bg-dropdown-hover': '#2a462a', '--color-text-dropdown': '#e8f8e8',
      '--color-text-light': '#c2dcc2', '--border-secondary': '#2f4f2f',
      '--separator-gradient-start': 'rgba(232, 248, 232, 0.03)', '--separator-gradient-end': 'rgba(232, 248, 232, 0.08)',
      '--bg-modal': '#1a2e1a', '--bg-modal-overlay': 'rgba(2, 12, 2, 0.6)', '--color-text-primary': '#e8f8e8',
      '--color-text-modal': '#f2fbf2', '--color-text-muted': '#aac8aa', '--color-text-muted-dark': '#92b392',
      '--bg-card': 'rgba(90, 174, 90, 0.05)', '--border-card': 'rgba(90, 174, 90, 0.25)',
      '--border-card-light': 'rgba(90, 174, 90, 0.15)', '--btn-primary-modal': '#5aae5a',
      '--btn-primary-modal-text': '#0a150a', '--btn-cancel': '#3f4f3f', '--btn-submit': '#2a6a2a',
      '--bg-input': '#1f361f', '--border-input': '#3f6a3f', '--btn-primary': '#2a6a2a',
      '--context-menu-bg': '#f5fbf5', '--context-menu-border': '#aac8aa', '--context-menu-hover': '#e2f0e2',
      '--context-menu-text': '#0a2a0a', '--context-menu-shadow': 'rgba(5, 30, 5, 0.25)',
      '--link-color': '#7fcf7f', '--link-hover': '#a3dea3', '--link-hover-light': '#bfe9bf', '--focus-border': '#5aae5a',
      '--color-primary': '#1a2e1a', '--color-primary-light': '#1f361f', '--color-primary-dark': '#142414',
      '--color-primary-darker': '#0a150a', '--color-primary-border': '#2f4f2f',
      '--color-text-secondary': 'rgba(232, 248, 232, 0.87)', '--color-text-dark': '#0a2a0a',
      '--btn-standard': '#2e5c2e', '--btn-standard-hover': '#3a6c3a', '--btn-auto': '#2a6a2a',
      '--btn-html': '#2f7a2f', '--btn-format': '#1a3a1a', '--shadow-mermaid': 'rgba(74, 158, 74, 0.3)',
    },
    light: { '--color-text-primary': '#0a3a0a', '--bg-root': '#f0f8f0', '--btn-standard-hover': '#e2f0e2', '--link-hover': '#2a6a2a', '--color-text-modal': '#f2fbf2' },
  },
  'dark-high-contrast': {
    title: 'DARK HIGH CONTRAST',
    values: {
      '--bg-root': '#000000',
      '--btn-help-bg': '#00ff00', '--btn-help-text': '#000000', '--btn-help-border': '#ffffff',
      '--btn-menu-gradient-start': '#ffffff', '--btn-menu-gradient-end': '#cccccc',
      '--btn-menu-hover-gradient-start': '#ffff00', '--btn-menu-hover-gradient-end': '#ffffff',
      '--color-text-button': '#000000', '--btn-menu-border': '2px solid #ffff00',
      '--btn-mermaid-gradient-start': '#00ffff', '--btn-mermaid-gradient-end': '#00cccc',
      '--btn-mermaid-hover-gradient-start': '#ffff00', '--btn-mermaid-hover-gradient-end': '#00ffff',
      '--bg-editor': '#000000', '--color-text-editor': '#ffffff', '--border-primary': '#ffff00',
      '--bg-preview': '#000000', '--color-text-preview': '#ffffff', '--bg-code-block': '#1a1a1a',
      '--color-text-code': '#00ff00', '--bg-table-header': '#333333', '--border-dark': '#ffffff',
      '--bg-dropdown': '#000000', '--bg-dropdown-hover': '#333300', '--color-text-dropdown': '#ffffff',
      '--color-text-light': '#ffff00', '--border-secondary': '#ffffff',
      '--separator-gradient-start': 'rgba(255, 255, 0, 0.4)', '--separator-gradient-end': 'rgba(255, 255, 0, 0.8)',
      '--bg-modal': '#000000', '--bg-modal-overlay': 'rgba(0, 0, 0, 0.8)', '--color-text-primary': '#ffffff',
      '--color-text-modal': '#ffffff', '--color-text-muted': '#e0e0e0', '--color-text-muted-dark': '#cccccc',
      '--bg-card': 'rgba(255, 255, 255, 0.06)', '--border-card': '#ffffff',
      '--border-card-light': 'rgba(255, 255, 255, 0.6)', '--btn-primary-modal': '#00ffff',
      '--btn-primary-modal-text': '#000000', '--btn-cancel': '#333333', '--btn-submit': '#0000cc',
      '--bg-input': '#000000', '--border-input': '#ffffff', '--btn-primary': '#0000cc',
      '--context-menu-bg': '#000000', '--context-menu-border': '#ffff00', '--context-menu-hover': '#333300',
      '--context-menu-text': '#ffffff', '--context-menu-shadow': 'rgba(255, 255, 0, 0.4)',
      '--link-color': '#00ffff', '--link-hover': '#ffff00', '--link-hover-light': '#ffff66', '--focus-border': '#ffff00',
      '--color-primary': '#000000', '--color-primary-light': '#1a1a1a', '--color-primary-dark': '#0a0a0a',
      '--color-primary-darker': '#000000', '--color-primary-border': '#ffffff',
      '--color-text-secondary': '#ffffff', '--color-text-dark': '#000000',
      '--btn-standard': '#0000cc', '--btn-standard-hover': '#333300', '--btn-auto': '#0000cc',
      '--btn-html': '#0000aa', '--btn-format': '#006600', '--shadow-mermaid': 'rgba(0, 255, 255, 0.4)',
    },
    light: { '--color-text-primary': '#000000', '--bg-root': '#ffffff', '--btn-standard-hover': '#ffff00', '--link-hover': '#0000ff' },
  },
  'black-white': {
    title: 'BLACK & WHITE',
    plainTitles: true,
    extra: { after: '--btn-submit', name: '--bg-button-hover', value: '#000000' },
    values: {
      '--bg-root': '#000000',
      '--btn-help-bg': '#ffffff', '--btn-help-text': '#000000', '--btn-help-border': '#000000',
      '--btn-menu-gradient-start': '#ffffff', '--btn-menu-gradient-end': '#e0e0e0',
      '--btn-menu-hover-gradient-start': '#e0e0e0', '--btn-menu-hover-gradient-end': '#ffffff',
      '--color-text-button': '#000000', '--btn-menu-border': '3px solid #000000',
      '--btn-mermaid-gradient-start': '#ffffff', '--btn-mermaid-gradient-end': '#cccccc',
      '--btn-mermaid-hover-gradient-start': '#cccccc', '--btn-mermaid-hover-gradient-end': '#ffffff',
      '--bg-editor': '#000000', '--color-text-editor': '#ffffff', '--border-primary': '#ffffff',
      '--bg-preview': '#ffffff', '--color-text-preview': '#000000', '--bg-code-block': '#eeeeee',
      '--color-text-code': '#000000', '--bg-table-header': '#dddddd', '--border-dark': '#000000',
      '--bg-dropdown': '#000000', '--bg-dropdown-hover': '#333333', '--color-text-dropdown': '#ffffff',
      '--color-text-light': '#ffffff', '--border-secondary': '#ffffff',
      '--separator-gradient-start': 'rgba(255, 255, 255, 0.5)', '--separator-gradient-end': 'rgba(255, 255, 255, 0.9)',
      '--bg-modal': '#000000', '--bg-modal-overlay': 'rgba(0, 0, 0, 0.85)', '--color-text-primary': '#ffffff',
      '--color-text-modal': '#ffffff', '--color-text-muted': '#dddddd', '--color-text-muted-dark': '#cccccc',
      '--bg-card': '#000000', '--border-card': '#ffffff',
      '--border-card-light': '#ffffff', '--btn-primary-modal': '#ffffff',
      '--btn-primary-modal-text': '#000000', '--btn-cancel': '#333333', '--btn-submit': '#000000',
      '--bg-input': '#000000', '--border-input': '#ffffff', '--btn-primary': '#000000',
      '--context-menu-bg': '#ffffff', '--context-menu-border': '#000000', '--context-menu-hover': '#dddddd',
      '--context-menu-text': '#000000', '--context-menu-shadow': 'rgba(0, 0, 0, 0.5)',
      '--link-color': '#ffffff', '--link-hover': '#dddddd', '--link-hover-light': '#eeeeee', '--focus-border': '#ffffff',
      '--color-primary': '#000000', '--color-primary-light': '#1a1a1a', '--color-primary-dark': '#0a0a0a',
      '--color-primary-darker': '#000000', '--color-primary-border': '#ffffff',
      '--color-text-secondary': '#ffffff', '--color-text-dark': '#000000',
      '--btn-standard': '#000000', '--btn-standard-hover': '#333333', '--btn-auto': '#000000',
      '--btn-html': '#000000', '--btn-format': '#000000', '--shadow-mermaid': 'rgba(255, 255, 255, 0.3)',
    },
    rules: `
/* Thick borders round the two panes */
#editor-textarea,
.editor-pane,
.editor-textarea {
  border: 3px solid var(--border-primary) !important;
}
#preview-content,
.preview-pane {
  border: 3px solid var(--border-dark) !important;
}

/* Tiles and cards inside dialogs */
.modal-content [class*="-tile"],
.modal-content [class*="-card"] {
  background: var(--bg-card) !important;
  color: var(--color-text-primary) !important;
}
.modal-content [class*="-tile"]:hover,
.modal-content [class*="-card"]:hover {
  background: var(--bg-button-hover) !important;
  border-color: var(--btn-menu-gradient-start) !important;
}

/* The theme dialog's import button and the dialogs' action buttons */
.btn-import,
.modal-content .btn {
  background: var(--bg-card) !important;
  color: var(--color-text-primary) !important;
  border: 2px solid var(--color-text-primary) !important;
}
.btn-import:hover,
.modal-content .btn:hover {
  background: var(--bg-button-hover) !important;
  border-color: var(--btn-menu-gradient-start) !important;
}
`,
  },
};

/** Reads the default sheet's groups: [{ comment, names[] }] in order. */
function readGroups(css) {
  const body = css.slice(css.indexOf(':root {') + 7, css.indexOf('\n}'));
  const groups = [];
  for (const line of body.split('\n')) {
    const comment = line.match(/^\s*\/\*\s*(.*?)\s*\*\/\s*$/);
    if (comment) {
      groups.push({ comment: comment[1], names: [] });
      continue;
    }
    const decl = line.match(/^\s*(--[\w-]+)\s*:/);
    if (decl) groups[groups.length - 1].names.push(decl[1]);
  }
  return groups;
}

function defaultValue(css, name) {
  const m = css.match(new RegExp(`^\\s*${name}:\\s*([^;]+);`, 'm'));
  if (!m) throw new Error(`default sheet lacks ${name}`);
  return m[1].trim();
}

export function buildTheme(id, defaultCss) {
  const theme = THEMES[id];
  const groups = readGroups(defaultCss);
  const out = [];
  out.push('/* ============================================================');
  out.push(`   RIZURAZEDE ${theme.title} THEME`);
  out.push('   Organised by user-interface component.');
  out.push('   ============================================================ */');
  out.push(':root {');
  groups.forEach((group, i) => {
    if (i > 0) out.push('');
    const title = theme.plainTitles ? group.comment.replace(/\s*\(.*\)\s*$/, '') : group.comment;
    out.push(`  /* ${title} */`);
    for (const name of group.names) {
      const value = SHARED.includes(name) ? defaultValue(defaultCss, name) : theme.values[name];
      if (value === undefined) throw new Error(`${id}: no value for ${name}`);
      out.push(`  ${name}: ${value};`);
      if (theme.extra && theme.extra.after === name) out.push(`  ${theme.extra.name}: ${theme.extra.value};`);
    }
  });
  out.push('}');
  if (theme.light) {
    out.push('');
    out.push('@media (prefers-color-scheme: light) {');
    out.push('  :root {');
    for (const [name, value] of Object.entries(theme.light)) out.push(`    ${name}: ${value};`);
    out.push('  }');
    out.push('}');
  }
  if (theme.rules) out.push(theme.rules.trimEnd());
  return out.join('\n') + '\n';
}

function main() {
  const check = process.argv.includes('--check');
  const defaultCss = fs.readFileSync(path.join(themesDir, 'default.css'), 'utf8');
  let stale = 0;
  for (const id of Object.keys(THEMES)) {
    const file = path.join(themesDir, `${id}.css`);
    const text = buildTheme(id, defaultCss);
    if (check) {
      const have = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
      if (have !== text) {
        console.error(`${path.relative(root, file)} is out of date: run node scripts/gen-themes.mjs`);
        stale++;
      }
    } else {
      fs.writeFileSync(file, text);
    }
  }
  process.exit(stale ? 1 : 0);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) main();
