// Keys around clicks with fcitx5 Hangul, IBus in its synchronous mode, GTK's IBus module with no
// daemon to answer, and GTK's own with a dead key (the cases are in composing.ts).
import { withMethods } from './composing';
import { ibusMissing, ibusWithoutDaemon, startFcitx5, startIbus, toolsMissing } from './ibus';
import { typed } from './three-lines';

withMethods([
  { name: 'fcitx5 Hangul', start: () => startFcitx5('hangul'), missing: () => toolsMissing(['dbus-daemon', 'fcitx5', 'fcitx5-remote']), word: [typed('gksrmf')], shows: '한글' },
  { name: 'IBus in its synchronous mode', start: () => startIbus({ sync: true }), missing: ibusMissing, word: [typed(' CLK')], shows: ' CLK' },
  {
    name: "GTK's own",
    start: async () => undefined,
    missing: () => null,
    word: [typed(' abc'), 'key dead_acute', 'type e'],
    shows: ' abc\u00e9',
  },
  { name: 'the IBus module with no daemon', start: ibusWithoutDaemon, missing: () => toolsMissing(['dbus-daemon']), word: [typed(' CLK')], shows: ' CLK' },
]);
