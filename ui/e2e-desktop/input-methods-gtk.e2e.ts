// Keys around clicks with GTK's own input method (the cases are in input-methods.ts).
import { withInputMethod } from './input-methods';

withInputMethod(false);
