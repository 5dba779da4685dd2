// Start-up work: the API hosting dialog's fields are read from the stored record when the root
// first renders, so that the dialog opens on what is stored.
import { useEffect } from 'react';
import { fillConfigFields } from './configFields';

export default function ConfigFill() {
  useEffect(() => void fillConfigFields(), []);
  return null;
}
