import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PasswordModal } from './PasswordModal';

const props = { title: 'Decrypt File', promptText: 'Enter the password for the .qvlt file.' };

describe('PasswordModal', () => {
  it('renders nothing while closed', () => {
    const { container } = render(<PasswordModal open={false} onClose={() => {}} onSubmit={() => {}} {...props} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('submits with Enter and with the button, the empty value too; toggles visibility', () => {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    render(<PasswordModal open onClose={onClose} onSubmit={onSubmit} {...props} />);
    expect(screen.getByRole('heading')).toHaveTextContent('Decrypt File');
    const input = screen.getByDisplayValue('') as HTMLInputElement;
    expect(input).toHaveFocus();
    expect(input.type).toBe('password');
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    fireEvent.change(input, { target: { value: 'sëcret' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    const toggle = screen.getByLabelText('toggle password visibility');
    expect(toggle).toHaveAttribute('title', 'Show password');
    fireEvent.click(toggle);
    expect(input.type).toBe('text');
    expect(toggle).toHaveAttribute('title', 'Hide password');
    // A click beside it does not close it; Cancel and Escape (as Cancel) do.
    fireEvent.click(document.querySelector('.modal-overlay')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onSubmit.mock.calls).toEqual([[''], ['sëcret']]);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('each opening starts empty and hidden', () => {
    const { rerender } = render(<PasswordModal open onClose={() => {}} onSubmit={() => {}} {...props} />);
    const input = () => screen.getByLabelText('toggle password visibility').previousElementSibling as HTMLInputElement;
    fireEvent.change(input(), { target: { value: 'typed' } });
    fireEvent.click(screen.getByLabelText('toggle password visibility'));
    rerender(<PasswordModal open={false} onClose={() => {}} onSubmit={() => {}} {...props} />);
    rerender(<PasswordModal open onClose={() => {}} onSubmit={() => {}} {...props} />);
    expect(input().value).toBe('');
    expect(input().type).toBe('password');
  });
});
