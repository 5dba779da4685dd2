import { fireEvent, render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { KevoTeamLobby } from './KevoTeamPanel';

it('the chat key joins on Enter and never becomes an attribute', () => {
  const onJoinRoom = vi.fn();
  const { container } = render(<TestRoot><KevoTeamLobby onCreateRoom={vi.fn()} onJoinRoom={onJoinRoom} error={null} /></TestRoot>);
  const key = screen.getByPlaceholderText('kevoteam.lobby.enter_key') as HTMLInputElement;
  fireEvent.change(key, { target: { value: 'AB12CD' } });
  fireEvent.keyDown(key, { key: 'Enter' });
  expect(onJoinRoom).toHaveBeenCalledWith('AB12CD');
  expect([key.value, container.querySelector('input[value]')]).toEqual(['AB12CD', null]);
});
