// The root's inline confirmation, driven by openConfirm. Escape is its Cancel, or closes it
// without an answer when the request says so; a click beside it does nothing.
import { ModalFrame } from './ModalFrame';
import './modal.css';

export { CLOSED_CONFIRM, type ConfirmRequest } from './confirmRequest';
import type { ConfirmRequest } from './confirmRequest';

interface Props {
  request: ConfirmRequest;
  onClose: () => void;
}

export function InlineConfirm({ request, onClose }: Props) {
  if (!request.open) return null;
  const cancel = () => {
    const onCancel = request.onCancel;
    onClose();
    onCancel?.();
  };
  const confirm = async () => {
    const action = request.onConfirm;
    onClose();
    await action();
  };
  const alternative = async () => {
    const action = request.alternative?.onSelect;
    onClose();
    await action?.();
  };
  const dismiss = request.onDismiss;
  const escape = dismiss
    ? () => {
        onClose();
        dismiss();
      }
    : cancel;
  return (
    <ModalFrame panelClassName="modal-dialog" onClose={escape} closeOnOverlay={false} closeOnEscape={request.cancelLabel !== null || !!dismiss}>
      <h3>{request.title}</h3>
      <p style={{ whiteSpace: 'pre-wrap' }}>{request.message}</p>
      <div className="modal-actions">
        {request.cancelLabel !== null && (
          <button type="button" className="modal-button cancel" onClick={cancel}>
            {request.cancelLabel || 'Cancel'}
          </button>
        )}
        {request.alternative && (
          <button type="button" className="modal-button alternative" onClick={() => void alternative()}>
            {request.alternative.label}
          </button>
        )}
        <button type="button" className="modal-button primary" onClick={() => void confirm()}>
          {request.confirmLabel || 'Confirm'}
        </button>
      </div>
    </ModalFrame>
  );
}
