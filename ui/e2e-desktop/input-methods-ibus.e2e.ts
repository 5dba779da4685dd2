// Keys around clicks with IBus in its default mode (the cases are in input-methods.ts).
import { withInputMethod } from './input-methods';

withInputMethod(true);
