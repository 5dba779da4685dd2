// The notes metadata: one document in local storage that lists every known note (where its file
// lives, when it changed and was synchronised, its size and checksum) and each provider's
// connection record. Read once, cached, written back after every change.
import { sha256 } from '@noble/hashes/sha2';
import { createLogger } from '../platform';
import type { CloudContent } from '../cloud';

export const METADATA_KEY = 'rorodivoz-metadata.json';
/** The raw stored value is copied here before a damaged document is rewritten. */
export const METADATA_BACKUP_KEY = 'rorodivoz-metadata.json.bak';

export interface NoteMetadata {
  id: string;
  title: string;
  fileName: string;
  provider: string;
  cloudFileId: string;
  lastModified: Date;
  lastSynced: Date;
  size: number;
  checksum: string;
  libraryId?: string;
  libraryName?: string;
  /** Which file on this machine holds a local-library note (device and inode), as last listed or written. */
  diskId?: string;
}

export interface ProviderMetadata {
  connected: boolean;
  applicationFolderId?: string;
  lastSync?: Date | string;
  displayName: string;
  icon: string;
}

export interface NotesMetadataDocument {
  version: string;
  lastUpdated: Date;
  notes: NoteMetadata[];
  providers: Record<string, ProviderMetadata>;
}

const consoleLine = createLogger('', { always: true });
const REQUIRED = ['id', 'title', 'fileName', 'provider', 'cloudFileId', 'lastModified', 'lastSynced', 'size', 'checksum'] as const;
/** A byte array, also one made in another realm (a frame, a test environment). */
export const isBytes = (v: unknown): v is Uint8Array => v instanceof Uint8Array || Object.prototype.toString.call(v) === '[object Uint8Array]';
const HEX = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** "sha256:" and the digest of the content's UTF-8 bytes (or bytes); "sha256:empty" for no text. */
export function calculateChecksum(content: CloudContent | null | undefined): string {
  if (isBytes(content)) return `sha256:${HEX(sha256(new Uint8Array(content.buffer, content.byteOffset, content.byteLength)))}`;
  if (typeof content !== 'string' || content === '') return 'sha256:empty';
  return `sha256:${HEX(sha256(new TextEncoder().encode(content)))}`;
}

/** "note_<epoch ms>_<up to nine base-36 characters>". */
export function generateNoteId(): string {
  return `note_${Date.now()}_${Math.random().toString(36).substring(2, 11)}`;
}

/** A note title as a file name (no extension added), never a hidden one. */
export function sanitizeFileName(title: string): string {
  const name = title
    .replace(/[<>:"/\\|?*]/g, '_')
    .replace(/\s+/g, '-')
    .toLowerCase()
    .replace(/^\.+/, '');
  return (name || 'untitled').substring(0, 50);
}

/**
 * The file a new note of this title is stored in, the n-th (from 2) when the first is taken:
 * always a ".md" file, whatever dots, slashes or ending the title has ("Delta" gives "delta.md",
 * "Report." gives "report.md", "notes.md" stays "notes.md").
 */
export function noteFileName(title: string, n = 1): string {
  const stem = sanitizeFileName(title).replace(/\.md$/i, '').replace(/\.+$/, '') || 'untitled';
  return `${n < 2 ? stem : `${stem}-${n}`}.md`;
}

function toDate(value: unknown): unknown {
  return typeof value === 'string' || typeof value === 'number' ? new Date(value) : value;
}

/**
 * Whether the stored metadata may hold a connected provider: false only when it plainly holds none
 * (nothing stored, or no provider marked connected), so that "which providers are connected" can
 * be answered without building the notes manager.
 */
export function mayHaveConnectedProvider(): boolean {
  try {
    const raw = localStorage.getItem(METADATA_KEY);
    if (raw === null) return false;
    const providers: unknown = JSON.parse(raw)?.providers;
    if (!providers || typeof providers !== 'object') return false;
    return Object.values(providers).some((p) => Boolean((p as { connected?: unknown } | null)?.connected));
  } catch {
    return true;
  }
}

export class MetadataManager {
  readonly metadataFile = METADATA_KEY;
  metadata: NotesMetadataDocument | null = null;

  createDefaultMetadata(): NotesMetadataDocument {
    return { version: '1.0', lastUpdated: new Date(), notes: [], providers: {} };
  }

  validateNoteMetadata(note: NoteMetadata): void {
    const n = note as unknown as Record<string, unknown>;
    for (const field of REQUIRED) {
      if (!(field in n) || n[field] === undefined || n[field] === null) throw new Error(`Note metadata missing required field: ${field}`);
    }
    for (const field of ['id', 'title', 'fileName', 'provider', 'cloudFileId'] as const) {
      const v = n[field];
      if (typeof v !== 'string' || v.trim() === '') throw new Error(`Note ${field} must be a non-empty string`);
    }
    for (const field of ['lastModified', 'lastSynced'] as const) {
      const v = n[field];
      if (!(v instanceof Date) || Number.isNaN(v.getTime())) throw new Error(`Note ${field} must be a valid Date`);
    }
    if (typeof n.size !== 'number' || !(n.size >= 0)) throw new Error('Note size must be a non-negative number');
    if (typeof n.checksum !== 'string' || n.checksum.trim() === '') throw new Error('Note checksum must be a non-empty string');
  }

  /**
   * The stored value as a document. A note that fails validation is dropped on its own (its
   * reason in `dropped`); only a value that is not an object at all fails as a whole.
   */
  validateAndNormalizeMetadata(raw: unknown, dropped: string[] = []): NotesMetadataDocument {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) throw new Error('Invalid metadata format');
    const doc = raw as Record<string, unknown>;
    const updated = doc.lastUpdated ? new Date(doc.lastUpdated as string) : new Date();
    const notes: NoteMetadata[] = [];
    for (const entry of Array.isArray(doc.notes) ? doc.notes : []) {
      try {
        if (!entry || typeof entry !== 'object') throw new Error('Invalid note record');
        const note = { ...(entry as Record<string, unknown>) };
        note.lastModified = toDate(note.lastModified);
        note.lastSynced = toDate(note.lastSynced);
        this.validateNoteMetadata(note as unknown as NoteMetadata);
        notes.push(note as unknown as NoteMetadata);
      } catch (error) {
        dropped.push((error as Error).message);
      }
    }
    const providers = doc.providers && typeof doc.providers === 'object' && !Array.isArray(doc.providers) ? doc.providers : {};
    return {
      version: typeof doc.version === 'string' ? doc.version : '1.0',
      lastUpdated: Number.isNaN(updated.getTime()) ? new Date() : updated,
      notes,
      providers: providers as Record<string, ProviderMetadata>,
    };
  }

  async loadMetadata(): Promise<NoteMetadata[]> {
    if (this.metadata) return this.metadata.notes;
    const stored = localStorage.getItem(this.metadataFile);
    if (stored === null) {
      this.metadata = this.createDefaultMetadata();
      this.write();
      return this.metadata.notes;
    }
    const dropped: string[] = [];
    try {
      this.metadata = this.validateAndNormalizeMetadata(JSON.parse(stored), dropped);
    } catch (error) {
      consoleLine.warn('Failed to load metadata, creating new:', error);
      this.keepBackup(stored);
      this.metadata = this.createDefaultMetadata();
      this.write();
      return this.metadata.notes;
    }
    if (dropped.length > 0) {
      consoleLine.warn(`Dropped ${dropped.length} invalid note record(s) from the metadata:`, dropped.join('; '));
      this.keepBackup(stored);
      this.write();
    }
    return this.metadata.notes;
  }

  private keepBackup(raw: string): void {
    try {
      localStorage.setItem(METADATA_BACKUP_KEY, raw);
    } catch (error) {
      consoleLine.warn('Failed to keep a backup of the metadata:', error);
    }
  }

  private write(): void {
    const doc = this.metadata ?? this.createDefaultMetadata();
    localStorage.setItem(this.metadataFile, JSON.stringify(doc));
  }

  async saveMetadata(notes: NoteMetadata[]): Promise<void> {
    if (!this.metadata) this.metadata = this.createDefaultMetadata();
    this.metadata.notes = notes;
    this.metadata.lastUpdated = new Date();
    try {
      this.write();
    } catch (error) {
      consoleLine.error('Failed to save metadata:', error);
      throw new Error(`Failed to save metadata: ${(error as Error)?.message || 'Unknown error'}`);
    }
  }

  async addNote(note: NoteMetadata): Promise<void> {
    const notes = await this.loadMetadata();
    if (notes.some((n) => n.id === note.id)) throw new Error(`Note with id ${note.id} already exists`);
    const same = note.cloudFileId ? notes.find((n) => n.cloudFileId === note.cloudFileId) : undefined;
    if (same) {
      consoleLine.log(`[MetadataManager] Note with cloudFileId ${note.cloudFileId} already exists (${same.title}), skipping`);
      return;
    }
    this.validateNoteMetadata(note);
    notes.push(note);
    await this.saveMetadata(notes);
  }

  /**
   * Adds many records with one write (a sync discovering a large folder). Each is checked as by
   * `addNote`; the messages of the ones refused are returned, by record.
   */
  async addNotes(records: NoteMetadata[]): Promise<Map<NoteMetadata, string>> {
    const notes = await this.loadMetadata();
    const ids = new Set(notes.map((n) => n.id));
    const files = new Set(notes.map((n) => n.cloudFileId));
    const refused = new Map<NoteMetadata, string>();
    let added = 0;
    for (const note of records) {
      try {
        if (ids.has(note.id)) throw new Error(`Note with id ${note.id} already exists`);
        if (note.cloudFileId && files.has(note.cloudFileId)) continue;
        this.validateNoteMetadata(note);
      } catch (error) {
        refused.set(note, (error as Error).message);
        continue;
      }
      notes.push(note);
      ids.add(note.id);
      files.add(note.cloudFileId);
      added += 1;
    }
    if (added > 0) await this.saveMetadata(notes);
    return refused;
  }

  async updateNote(id: string, patch: Partial<NoteMetadata>): Promise<void> {
    await this.updateNotes(new Map([[id, patch]]));
  }

  /** Applies each note's patch, all with one write (nothing is written when one is refused). */
  async updateNotes(patches: Map<string, Partial<NoteMetadata>>): Promise<void> {
    if (patches.size === 0) return;
    const notes = await this.loadMetadata();
    for (const [id, patch] of patches) {
      const index = notes.findIndex((n) => n.id === id);
      if (index < 0) throw new Error(`Note with id ${id} not found`);
      const merged = { ...notes[index], ...patch };
      createLogger('MetadataManager').log('Updating note metadata:', id, notes[index].lastModified, merged.lastModified, patch);
      this.validateNoteMetadata(merged);
      notes[index] = merged;
    }
    await this.saveMetadata(notes);
  }

  async removeNote(id: string): Promise<void> {
    await this.removeNotes((n) => n.id === id, id);
  }

  /** Removes every record the test picks; with an id, finding none is an error. */
  async removeNotes(pick: (note: NoteMetadata) => boolean, id?: string): Promise<number> {
    const notes = await this.loadMetadata();
    const kept = notes.filter((n) => !pick(n));
    const removed = notes.length - kept.length;
    if (removed === 0) {
      if (id !== undefined) throw new Error(`Note with id ${id} not found`);
      return 0;
    }
    // The cached list stays the same object for holders of it.
    notes.splice(0, notes.length, ...kept);
    await this.saveMetadata(notes);
    return removed;
  }

  async findNote(id: string): Promise<NoteMetadata | null> {
    return (await this.loadMetadata()).find((n) => n.id === id) ?? null;
  }

  async findNotesByProvider(provider: string): Promise<NoteMetadata[]> {
    return (await this.loadMetadata()).filter((n) => n.provider === provider);
  }

  async getProviderMetadata(provider: string): Promise<ProviderMetadata | null> {
    await this.loadMetadata();
    return this.metadata?.providers[provider] ?? null;
  }

  async updateProviderMetadata(provider: string, record: ProviderMetadata): Promise<void> {
    const notes = await this.loadMetadata();
    if (!this.metadata) this.metadata = this.createDefaultMetadata();
    this.metadata.providers[provider] = record;
    await this.saveMetadata(notes);
  }
}
