// Every feature registers its dialogs, panels and services here, once, before the root renders.
// The root imports each feature's register.ts (not its index.ts): a register module holds only
// registrations and lazy imports, so what a feature's index exports stays out of the main chunk.
// A new feature folder adds one line.
import { register as ai } from '../ai/register';
import { register as analytics } from '../analytics/register';
import { register as dialogs } from '../dialogs/register';
import { register as exporting } from '../export/register';
import { register as files } from '../files/register';
import { register as git } from '../git/register';
import { register as importing } from '../import/register';
import { register as language } from '../language/register';
import { register as notes } from '../notes/register';
import { register as team } from '../team/register';
import { register as themes } from '../themes/register';

let registered = false;

export function registerFeatures(): void {
  if (registered) return;
  registered = true;
  for (const register of [analytics, files, dialogs, themes, language, exporting, importing, notes, git, ai, team]) register();
}
