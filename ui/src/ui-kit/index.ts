// Shared pieces of the interface that every feature may use: the dialog frame, toasts and the
// two confirmation questions.
export { DialogFocusReturn, dialogIsOpen, ModalActions, ModalFrame, useDialogFrame, useDialogIsOpen, type ModalFrameProps } from './ModalFrame';
export { Toast, ToastContainer, useToasts, type ShowToast, type ToastContainerProps, type ToastEntry, type ToastProps, type ToastType } from './toast';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { CLOSED_CONFIRM, InlineConfirm, type ConfirmRequest } from './InlineConfirm';
export { SecretInput, type SecretInputProps } from './SecretInput';
export { RevealButton, type RevealButtonProps } from './RevealButton';
export { usePressOutside } from './usePressOutside';
export { downloadBlob, downloadText, saveTemplate, type TemplateFile } from './saveTemplate';
// Icons shown at start-up come from the set the main bar already loads, so that no other icon
// set is fetched before a dialog opens.
export { FaGitAlt as GitIcon } from 'react-icons/fa6';
