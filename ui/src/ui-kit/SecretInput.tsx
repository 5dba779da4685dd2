// A text field for what must stay secret (an address with a token in it, a key, a user name): its
// value is set on the field's property only. React writes a controlled field's value into its
// markup attribute too, where a style sheet's attribute selectors could read it.
import { useLayoutEffect, useRef, type InputHTMLAttributes, type Ref } from 'react';

export interface SecretInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'defaultValue'> {
  value: string;
  ref?: Ref<HTMLInputElement>;
}

export function SecretInput({ value, ref, ...rest }: SecretInputProps) {
  const field = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => {
    if (field.current && field.current.value !== value) field.current.value = value;
  }, [value]);
  const attach = (el: HTMLInputElement | null) => {
    field.current = el;
    if (typeof ref === 'function') ref(el);
    else if (ref) (ref as { current: HTMLInputElement | null }).current = el;
  };
  return <input {...rest} ref={attach} />;
}
