// The inline confirmation of the application state (`openConfirm`), mounted by the root for the
// life of the page; its code (with the ui-kit's dialog pieces) loads after start-up.
import { InlineConfirm } from '../ui-kit';
import { useAppActions, useAppState } from '../app';

export default function Confirmation() {
  const confirm = useAppState((s) => s.confirm);
  return <InlineConfirm request={confirm} onClose={useAppActions().closeConfirm} />;
}
