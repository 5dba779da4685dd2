// The panel's state outlives the panel: hiding it keeps the room, its listeners and the messages.
import { create } from 'zustand';
import type { ChatMessage, RoomStatus } from './chatService';

export interface TeamState {
  messages: ChatMessage[];
  partnerOnline: boolean;
  roomStatus: RoomStatus;
  chatKey: string | null;
  error: string | null;
  inRoom: boolean;
}

export const LOBBY: TeamState = { messages: [], partnerOnline: false, roomStatus: 'waiting', chatKey: null, error: null, inRoom: false };

export const useTeamStore = create<TeamState>(() => ({ ...LOBBY }));
