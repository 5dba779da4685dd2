// The root's inline confirmation, driven by openConfirm.
import './modal.css';

export interface ConfirmRequest {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string | null;
  cancelLabel: string | null;
  onConfirm: () => void | Promise<void>;
  onCancel?: () => void;
  /** A third choice, shown between cancel and confirm (for example "Discard"). */
  alternative?: { label: string; onSelect: () => void | Promise<void> };
}

export const CLOSED_CONFIRM: ConfirmRequest = {
  open: false,
  title: '',
  message: '',
  confirmLabel: 'Confirm',
  cancelLabel: 'Cancel',
  onConfirm: () => {},
};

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
  return (
    <div className="modal-overlay">
      <div className="modal-dialog" role="dialog" aria-modal="true">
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
      </div>
    </div>
  );
}
