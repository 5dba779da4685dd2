// Registers the git dialogs, the status bar, the mounted piece that chooses the backend, the saver
// of repository files and what the open commands ask of a repository.
import { registerDialogs, registerIntegrations, registerMounts, registerSavers, registerSlots } from '../app';
import './dialogs';

export function register(): void {
  registerDialogs({
    git: () => import('./GitModal'),
    'git-clone': () => import('./CloneModal'),
    'git-files': () => import('./RepoFileBrowserModal'),
    'git-credentials': () => import('./GitCredentialsModal'),
    'git-master-password': () => import('./MasterPasswordModal'),
    'git-commit': () => import('./CommitModal'),
    'git-history': () => import('./GitHistoryModal'),
  });
  registerSlots({ 'menubar-status': () => import('./GitStatusIndicator') });
  registerMounts({ git: () => import('./GitMount') });
  const plug = () => import('./plug');
  registerSavers({ 'repository-file': async () => ({ default: (await plug()).repositorySaver }) });
  registerIntegrations({
    'repository-opened': async () => ({ default: (await plug()).repositoryOpened }),
    'repository-status': async () => ({ default: (await plug()).repositoryStatus }),
    'repository-closed': async () => ({ default: (await plug()).repositoryClosed }),
  });
}
