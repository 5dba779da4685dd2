// Keys around clicks with IBus engines that compose (the cases are in composing.ts).
import { withMethods } from './composing';
import { ibusMissing, startIbus } from './ibus';
import { typed } from './three-lines';

withMethods([
  // A syllable open at the click, twenty times a case, as beside the CPU burners (keys-under-load).
  { name: 'IBus Hangul', start: () => startIbus({ engine: 'hangul' }), missing: ibusMissing, word: [typed('gksrmf')], shows: '한글', tries: 20 },
  { name: 'IBus Pinyin', start: () => startIbus({ engine: 'libpinyin' }), missing: ibusMissing, word: [typed('nihao'), 'key space'], shows: '你好' },
  {
    name: 'IBus dead keys',
    start: () => startIbus({ engine: 'xkb:us:intl:eng' }),
    missing: ibusMissing,
    word: [typed(' abc'), 'key dead_acute', 'type e'],
    shows: ' abc\u00e9',
  },
]);
