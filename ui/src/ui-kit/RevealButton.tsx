// The button beside a password field that shows or hides what was typed. It is never what Return
// presses: Return on it does what Return does in the field (the dialog's own action), so a
// password is only ever shown by a click or by Space on the button.
import type { KeyboardEvent } from 'react';

export interface RevealButtonProps {
  shown: boolean;
  onToggle: () => void;
  /** What Return does in the dialog's fields. */
  onEnter: () => void;
  className: string;
  title: string;
  label?: string;
}

export function RevealButton({ shown, onToggle, onEnter, className, title, label }: RevealButtonProps) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    onEnter();
  };
  return (
    <button type="button" className={className} title={title} aria-label={label} aria-pressed={shown} onClick={onToggle} onKeyDown={onKeyDown}>
      👁️
    </button>
  );
}
