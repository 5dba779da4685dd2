import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { CloneModal } from './CloneModal';
import { CommitModal, commitMessageError } from './CommitModal';
import { GitCredentialsModal } from './GitCredentialsModal';
import { relativeTime } from './GitHistoryModal';
import { GitModal, type GitModalProps } from './GitModal';
import { GitStatusIndicator } from './GitStatusIndicator';
import { RepoFileBrowserModal } from './RepoFileBrowserModal';

function gitModal(over: Partial<GitModalProps> = {}) {
  const props = Object.fromEntries(
    ['onClone', 'onOpenRepository', 'onPull', 'onPush', 'onFetch', 'onCommit', 'onSave', 'onSaveCommitPush', 'onSetupCredentials',
      'onClearCredentials', 'onViewHistory', 'onInitRepo', 'onClose'].map((k) => [k, vi.fn()]),
  ) as unknown as GitModalProps;
  Object.assign(props, { hasCredentials: false, isAuthenticated: false }, over);
  render(<TestRoot><GitModal {...props} /></TestRoot>);
  return props;
}

describe('git dialog', () => {
  it('a locked sync tile asks for credentials instead of acting, and closes', () => {
    const p = gitModal();
    const push = screen.getByText('git.push').closest('button')!;
    expect(push).toHaveClass('requires-auth');
    expect(push).toHaveTextContent('git.requires_auth');
    fireEvent.click(push);
    expect(p.onSetupCredentials).toHaveBeenCalledOnce();
    expect(p.onPush).not.toHaveBeenCalled();
    expect(p.onClose).toHaveBeenCalledOnce();
    expect(screen.queryByText('git.clear')).toBeNull();
    expect(screen.getByText('git.setup')).toBeInTheDocument();
  });

  it('unlocked tiles act; saved credentials show Authenticate and Clear', () => {
    const p = gitModal({ isAuthenticated: true, hasCredentials: true });
    fireEvent.click(screen.getByText('git.push'));
    expect(p.onPush).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByText('git.clear'));
    expect(p.onClearCredentials).toHaveBeenCalledOnce();
    expect(screen.getByText('git.view_creds')).toBeInTheDocument();
  });
});

describe('dialog rules', () => {
  it.each([
    ['', 'Commit message is required'],
    ['ab ', 'Commit message must be at least 3 characters'],
    ['x'.repeat(73), 'Commit message should be 72 characters or less (current: 73)'],
    ['x'.repeat(72), null],
  ])('commit message %j', (message, error) => {
    expect(commitMessageError(message)).toBe(error);
  });

  it('commit joins subject and description and does not close itself', () => {
    const onSubmit = vi.fn();
    render(<TestRoot><CommitModal open onClose={vi.fn()} onSubmit={onSubmit} modifiedFiles={['a.md', 'a.md']} /></TestRoot>);
    expect(screen.getByText('Modified Files (2)')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText(/Brief description/), { target: { value: ' Add notes ' } });
    fireEvent.change(screen.getByPlaceholderText(/Additional details/), { target: { value: ' Why \n' } });
    fireEvent.click(screen.getByText('Commit'));
    expect(onSubmit).toHaveBeenCalledWith('Add notes\n\nWhy');
  });

  it.each([
    [90, '1 minute ago'],
    [25 * 3600, '1 day ago'],
    [2 * 3600 + 5, '2 hours ago'],
    [-60, 'Just now'],
  ])('%i s ago reads %j', (ago, text) => {
    const now = 1_800_000_000_000;
    expect(relativeTime(now / 1000 - ago, now)).toBe(text);
    expect(relativeTime(0)).toBe('Unknown time');
  });

  it('status bar and file browser count in singular and plural', () => {
    const { rerender } = render(<TestRoot><GitStatusIndicator isActive status="modified" modifiedCount={1} /></TestRoot>);
    expect(screen.getByText(/1 file modified/)).toBeInTheDocument();
    rerender(<TestRoot><GitStatusIndicator isActive status="modified" modifiedCount={0} /></TestRoot>);
    expect(screen.getByText(/0 files modified/)).toBeInTheDocument();
    rerender(<TestRoot><GitStatusIndicator isActive status="clean" /></TestRoot>);
    expect(screen.getByText(/Up to date/)).toBeInTheDocument();
    const props = { open: true, onClose: vi.fn(), onSelectFile: vi.fn(), repoPath: '/r', selected: null, onSearch: vi.fn(), onSelect: vi.fn() };
    rerender(<TestRoot><RepoFileBrowserModal {...props} files={['a.md']} search="" /></TestRoot>);
    expect(screen.getByText('1 file found')).toBeInTheDocument();
    rerender(<TestRoot><RepoFileBrowserModal {...props} files={['a.md']} search="zz" /></TestRoot>);
    expect(screen.getByText('0 files found')).toBeInTheDocument();
    expect(screen.getByText('No files match your search')).toBeInTheDocument();
  });

  it('clone stays disabled without a folder; the address, which may hold a token, never becomes an attribute', () => {
    render(<TestRoot><CloneModal open onClose={vi.fn()} onSubmit={vi.fn()} showToast={vi.fn()} /></TestRoot>);
    const url = screen.getByPlaceholderText('modals.clone.repo_url_placeholder') as HTMLInputElement;
    fireEvent.change(url, { target: { value: 'https://ann:tok@h/a.git' } });
    expect(screen.getByText('modals.clone.submit')).toBeDisabled();
    expect([url.value, url.getAttribute('value')]).toEqual(['https://ann:tok@h/a.git', null]);
  });

  it('the user name help shows bold text but no markup of an imported translation, and neither name nor token becomes an attribute', () => {
    const t = (key: string) =>
      key === 'modals.git_credentials.username_help' ? 'Use <strong>ann</strong><img src=x onerror="alert(1)">' : key;
    const onSubmit = vi.fn();
    const { container } = render(
      <TestRoot t={t}><GitCredentialsModal open isSetup onClose={vi.fn()} onSubmit={onSubmit} initialUsername="ann" initialToken="tok" /></TestRoot>,
    );
    expect(container.querySelector('strong')?.textContent).toBe('ann');
    expect(container.querySelector('img')).toBeNull();
    const token = container.querySelector('input[type=password]') as HTMLInputElement;
    expect(token.value).toBe('tok');
    expect(container.innerHTML).not.toContain('tok"');
    fireEvent.change(screen.getByPlaceholderText('your-git-username'), { target: { value: 'anne' } });
    expect(container.querySelector('input[value]')).toBeNull();
    fireEvent.click(screen.getByText('modals.git_credentials.submit_setup'));
    expect(onSubmit).toHaveBeenCalledWith('anne', 'tok', true);
  });
});
