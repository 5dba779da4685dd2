// What the notes panel shows, kept apart from the panel itself: the columns the visible notes need
// at the window's size, and the section and library filters (the section is remembered).
import { useEffect, useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import { LOCAL, inLibrary } from './cloudManager';
import type { NoteMetadata, ProviderMetadata } from './metadata';
import type { SectionFilter } from './NotesParts';
import type { LocalLibrary } from '../cloud';

export const SECTION_KEY = 'rorodivoz_section_filter';
const ROW = 75;
export const COLUMN = 400;
const MAX_COLUMNS = 30;

/** Column count and the first column's capacity for a number of visible notes. */
export function layoutColumns(visible: number, windowHeight: number, firstCapacity?: number) {
  const further = Math.max(1, Math.floor((windowHeight - 120 - ROW) / ROW));
  const first = firstCapacity ?? further;
  const columns = Math.min(MAX_COLUMNS, 1 + Math.ceil(Math.max(0, visible - first) / further));
  return { columns, first, further };
}

/** The window's size, followed on resize, and the columns the visible notes need. */
export function useNoteColumns(visible: number, notesArea: RefObject<HTMLDivElement | null>) {
  const [windowSize, setWindowSize] = useState({ w: window.innerWidth, h: window.innerHeight });
  const [firstCapacity, setFirstCapacity] = useState<number | undefined>(undefined);
  useEffect(() => {
    const resize = () => setWindowSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', resize);
    return () => window.removeEventListener('resize', resize);
  }, []);
  // Measured 50 ms after the visible count or the open state changes, and on resize.
  useLayoutEffect(() => {
    const id = setTimeout(() => {
      const area = notesArea.current;
      if (area) setFirstCapacity(Math.max(1, Math.floor((area.clientHeight - 54) / ROW)));
    }, 50);
    return () => clearTimeout(id);
  }, [visible, windowSize.h]);
  const layout = layoutColumns(visible, windowSize.h, firstCapacity || undefined);
  return { ...layout, width: Math.min(layout.columns * COLUMN, Math.floor(0.95 * windowSize.w)), height: windowSize.h - 120 };
}

const readSection = (): SectionFilter => {
  const v = localStorage.getItem(SECTION_KEY);
  return v === 'cloud' || v === 'local' ? v : 'all';
};

/** The section and library chip chosen, and the providers and notes they let through. */
export function useNoteFilters(notes: NoteMetadata[], records: Record<string, ProviderMetadata>, libraries: LocalLibrary[]) {
  const [chip, setChip] = useState('all');
  const [section, setSectionState] = useState<SectionFilter>(readSection);

  const setSection = (s: SectionFilter) => {
    setSectionState(s);
    setChip('all');
    localStorage.setItem(SECTION_KEY, s);
  };

  const connectedList = useMemo(
    () =>
      Object.entries(records)
        .filter(([name, r]) => r.connected && (section === 'cloud' ? name !== LOCAL : section === 'local' ? name === LOCAL : true))
        .map(([name, r]) => ({ name, ...r })),
    [records, section],
  );
  const connectedCloud = connectedList.filter((p) => p.name !== LOCAL);

  const visible = useMemo(
    () =>
      notes.filter((n) => {
        if (section === 'cloud' && n.provider === LOCAL) return false;
        if (section === 'local' && n.provider !== LOCAL) return false;
        if (chip === 'all') return true;
        if (chip.startsWith(`${LOCAL}:`)) return n.provider === LOCAL && inLibrary(n, chip.slice(LOCAL.length + 1));
        return n.provider === chip;
      }),
    [notes, section, chip],
  );

  const chips = [
    { key: 'all', label: 'All', icon: '📋' },
    ...(section !== 'local' ? connectedCloud.map((p) => ({ key: p.name, label: p.displayName, icon: p.icon })) : []),
    ...(section !== 'cloud' ? libraries.map((l) => ({ key: `${LOCAL}:${l.id}`, label: l.name, icon: '📁' })) : []),
  ];

  return { section, setSection, chip, setChip, visible, chips, connectedList, connectedCloud };
}
