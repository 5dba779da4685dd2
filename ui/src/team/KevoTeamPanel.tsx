import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { Component, memo, useCallback, useEffect, useMemo, useRef, useState, type ErrorInfo, type ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { FaTimes, FaUsers } from 'react-icons/fa';
import { track, useAppActions, useAppStore, type PanelProps } from '../app';
import { useLanguage } from '../i18n';
import { LimitNotice } from '../markdown/LimitNotice';
import { createLogger } from '../platform';
import { SecretInput, usePressOutside } from '../ui-kit';
import { realtimeDb } from '../realtime/firebase';
import { isChatKey } from './chatKey';
import {
  createRoom,
  joinRoom,
  leaveRoom,
  sendMessage,
  setChatDatabase,
  subscribeToMessages,
  subscribeToPartnerPresence,
  subscribeToRoomStatus,
  type ChatMessage,
  type RoomStatus,
} from './chatService';
import { useMessageView } from './messageRenderer';
import { LOBBY, useTeamStore } from './teamStore';
import './kevoteam.css';

const log = createLogger('KevoTeam', { always: true });
setChatDatabase(() => realtimeDb);

// Badge colours with a text colour each that reads at 4.5:1 or better.
const STATUS_COLOUR: Record<string, [string, string]> = { active: ['#48bb78', '#1a202c'], waiting: ['#f6ad55', '#1a202c'] };
const ENDED_COLOUR: [string, string] = ['#c53030', '#ffffff'];

// Messages that arrive together (a history being replayed) are added in one update.
let arriving: ChatMessage[] = [];
function addMessage(message: ChatMessage) {
  if (arriving.length === 0) {
    setTimeout(() => {
      const batch = arriving;
      arriving = [];
      useTeamStore.setState((s) => ({ messages: [...s.messages, ...batch] }));
    }, 16);
  }
  arriving.push(message);
}

function startListeners() {
  subscribeToMessages(addMessage);
  subscribeToPartnerPresence((partnerOnline) => useTeamStore.setState({ partnerOnline }));
  subscribeToRoomStatus((roomStatus) => useTeamStore.setState({ roomStatus }));
}

class KevoTeamErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    log.error('Error caught by boundary:', error, info.componentStack);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="kevoteam-boundary">
        <p>Something went wrong in KevoTeam.</p>
        <button type="button" className="kevoteam-btn kevoteam-btn-secondary" onClick={() => this.setState({ failed: false })}>
          Try Again
        </button>
      </div>
    );
  }
}

export function KevoTeamLobby({ onCreateRoom, onJoinRoom, error }: { onCreateRoom: () => void; onJoinRoom: (key: string) => void; error: string | null }) {
  const { t } = useLanguage();
  const [key, setKey] = useState('');
  const ready = isChatKey(key);
  return (
    <div className="kevoteam-lobby">
      <button type="button" className="kevoteam-btn kevoteam-btn-primary" onClick={onCreateRoom}>
        {t('kevoteam.lobby.create_room')}
      </button>
      <div className="kevoteam-join">
        <SecretInput
          className="kevoteam-key-input"
          value={key}
          maxLength={6}
          placeholder={t('kevoteam.lobby.enter_key')}
          aria-label={t('kevoteam.lobby.enter_key')}
          onChange={(e) => setKey(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && ready) onJoinRoom(key);
          }}
        />
        <button type="button" className="kevoteam-btn kevoteam-btn-primary" disabled={!ready} onClick={() => onJoinRoom(key)}>
          {t('kevoteam.lobby.join')}
        </button>
      </div>
      {error && <div className="kevoteam-lobby-error">{error}</div>}
    </div>
  );
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

export const KevoTeamMessage = memo(function KevoTeamMessage({ message, onInsert }: { message: ChatMessage; onInsert: (text: string) => void }) {
  const app = useAppActions();
  // Links leave the program through the system opener; the text is Markdown, never raw HTML.
  const components: Partial<Components> = useMemo(() => ({
    a: ({ href, children }: { href?: string; children?: ReactNode }) => (
      <a
        href={href}
        rel="noopener noreferrer"
        onClick={(e) => {
          e.preventDefault();
          if (href) void app.openExternalLink(href);
        }}
      >
        {children}
      </a>
    ),
    img: ({ src, alt }: { src?: unknown; alt?: string }) => (
      <img src={typeof src === 'string' ? src : undefined} alt={alt ?? ''} referrerPolicy="no-referrer" crossOrigin="anonymous" />
    ),
  }), [app]);
  // Rendered in a worker, within the preview's bounds and time budget (laid out once, when it is
  // there); shown as written when the budget ran out.
  const view = useMessageView(message.text);
  const body = useMemo(
    () =>
      view === null ? (
        <div className="kevoteam-message-plain" aria-busy="true">…</div>
      ) : 'asWritten' in view ? (
        <div className="kevoteam-message-plain">{message.text}</div>
      ) : (
        toJsxRuntime(view.tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true })
      ),
    [view, components, message.text],
  );
  const time = message.timestamp ? new Date(message.timestamp) : null;
  return (
    <div className={`kevoteam-message ${message.isMine ? 'kevoteam-message-sent' : 'kevoteam-message-received'}`}>
      <div className="kevoteam-message-text">
        {body}
        <LimitNotice limits={view?.limits ?? []} className="kevoteam-message-limits" message />
      </div>
      <div className="kevoteam-message-footer">
        <span>{time ? `${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}` : ''}</span>
        <button type="button" className="kevoteam-insert" title="Insert into editor" onClick={() => onInsert(message.text)}>
          Insert
        </button>
      </div>
    </div>
  );
});

export function KevoTeamChat(props: {
  messages: ChatMessage[];
  onSendMessage: (text: string) => void;
  partnerOnline: boolean;
  roomStatus: RoomStatus;
  onEndChat: () => void;
  onInsertToEditor: (text: string) => void;
}) {
  const { messages, onSendMessage, partnerOnline, roomStatus, onEndChat, onInsertToEditor } = props;
  const { t } = useLanguage();
  const [text, setText] = useState('');
  const [notice, setNotice] = useState<'joined' | 'left' | null>(null);
  const wasOnline = useRef(partnerOnline);
  const end = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (partnerOnline !== wasOnline.current) setNotice(partnerOnline ? 'joined' : 'left');
    wasOnline.current = partnerOnline;
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), 5000);
    return () => clearTimeout(timer);
  }, [partnerOnline, notice]);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages.length]);
  const ended = roomStatus === 'ended';
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    onSendMessage(trimmed);
    setText('');
  };
  return (
    <div className="kevoteam-chat">
      {ended && <div className="kevoteam-notice kevoteam-notice-ended">{t('kevoteam.chat.session_ended')}</div>}
      {!ended && roomStatus === 'active' && notice === 'joined' && (
        <div className="kevoteam-notice kevoteam-notice-joined">{t('kevoteam.chat.partner_joined')}</div>
      )}
      {!ended && roomStatus === 'active' && notice === 'left' && <div className="kevoteam-notice kevoteam-notice-left">{t('kevoteam.chat.partner_left')}</div>}
      <div className="kevoteam-messages">
        {messages.map((m, i) => (
          <KevoTeamMessage key={m.id || `m${i}`} message={m} onInsert={onInsertToEditor} />
        ))}
        <div ref={end} />
      </div>
      <div className="kevoteam-input-row">
        <textarea
          ref={input}
          rows={1}
          className="kevoteam-input"
          value={text}
          disabled={ended}
          placeholder={t('kevoteam.chat.type_message')}
          onChange={(e) => {
            setText(e.target.value);
            const el = e.target;
            el.style.height = 'auto';
            el.style.height = `${Math.min(el.scrollHeight, 150)}px`;
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button type="button" className="kevoteam-btn kevoteam-btn-primary" disabled={ended || !text.trim()} onClick={send}>
          {t('kevoteam.chat.send')}
        </button>
      </div>
      <button type="button" className="kevoteam-btn kevoteam-btn-danger kevoteam-end" onClick={onEndChat}>
        {t('kevoteam.chat.end_chat')}
      </button>
    </div>
  );
}

// The KevoTeam panel at the right edge: the lobby, or the chat of the room this page is in.
export default function KevoTeamPanel({ close }: PanelProps) {
  const { t } = useLanguage();
  const app = useAppActions();
  const store = useAppStore();
  const state = useTeamStore();
  const panel = useRef<HTMLDivElement>(null);

  usePressOutside(panel, close);

  const fail = (error: unknown) => {
    const message = error instanceof Error ? error.message : t('kevoteam.errors.connection_failed');
    const text =
      message === 'Room not found' ? t('kevoteam.errors.room_not_found') : message === 'Room full' ? t('kevoteam.errors.room_full') : message;
    useTeamStore.setState({ error: text });
    app.showToast(text, 'error');
  };
  const create = async () => {
    useTeamStore.setState({ error: null });
    track('kevoteam', 'create_room');
    try {
      const { chatKey } = await createRoom();
      useTeamStore.setState({ chatKey, roomStatus: 'waiting', inRoom: true });
      startListeners();
    } catch (error) {
      fail(error);
    }
  };
  const join = async (key: string) => {
    useTeamStore.setState({ error: null });
    track('kevoteam', 'join_room');
    try {
      const meta = await joinRoom(key);
      useTeamStore.setState({ chatKey: key, roomStatus: meta.status, inRoom: true });
      startListeners();
    } catch (error) {
      fail(error);
    }
  };
  const endChat = async () => {
    try {
      await leaveRoom();
    } catch (error) {
      log.error('Error during end chat:', error);
    }
    useTeamStore.setState({ ...LOBBY });
  };
  const insert = useCallback(
    (text: string) => {
      const current = store.getState().text;
      app.setText(current === '' ? text : `${current}\n\n${text}`);
      app.showToast('Inserted into editor', 'success');
    },
    [app, store],
  );

  const title = t('kevoteam.title');
  return (
    <div ref={panel} className="kevoteam-panel kevoteam-panel-open" role="complementary" aria-label={title}>
      <div className="kevoteam-header">
        <FaUsers /> <span className="kevoteam-title">{title}</span>
        {state.inRoom && state.chatKey && (
          <>
            <code className="kevoteam-header-key">{state.chatKey}</code>
            <span className="kevoteam-header-badge" style={{ background: (STATUS_COLOUR[state.roomStatus] ?? ENDED_COLOUR)[0], color: (STATUS_COLOUR[state.roomStatus] ?? ENDED_COLOUR)[1] }}>
              {t(`kevoteam.status.${state.roomStatus}`)}
            </span>
          </>
        )}
        <button type="button" className="kevoteam-close" title={`Close ${title}`} aria-label={`Close ${title}`} onClick={close}>
          <FaTimes />
        </button>
      </div>
      <div className="kevoteam-body">
        <KevoTeamErrorBoundary>
          {!realtimeDb ? (
            <div className="kevoteam-lobby-error">{t('safeguards.team_not_configured')}</div>
          ) : state.inRoom ? (
            <KevoTeamChat
              messages={state.messages}
              onSendMessage={(text) => void sendMessage(text)}
              partnerOnline={state.partnerOnline}
              roomStatus={state.roomStatus}
              onEndChat={() => void endChat()}
              onInsertToEditor={insert}
            />
          ) : (
            <KevoTeamLobby onCreateRoom={() => void create()} onJoinRoom={(key) => void join(key)} error={state.error} />
          )}
        </KevoTeamErrorBoundary>
      </div>
    </div>
  );
}
