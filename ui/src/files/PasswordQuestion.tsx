// The password question of the application state (`askPassword`), mounted by the root for the life
// of the page; its code loads after start-up.
import { useAppActions, useAppState } from '../app';
import { PasswordModal } from './PasswordModal';

export default function PasswordQuestion() {
  const password = useAppState((s) => s.password);
  const { closePassword } = useAppActions();
  return (
    <PasswordModal
      open={password.open}
      title={password.title}
      promptText={password.promptText}
      onClose={closePassword}
      onSubmit={password.onSubmit}
    />
  );
}
