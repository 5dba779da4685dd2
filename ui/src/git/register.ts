// Registers the git dialogs, the status bar and the mounted piece that chooses the backend.
import { registerDialogs, registerMounts, registerSlots } from '../app';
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
}
