// The client side of the bridge: bound methods are POSTed as JSON argument arrays, events come
// over one server-sent event stream. The access token travels in an HttpOnly cookie set by the
// server, so this code never sees it. Methods, their arguments and their answers are typed by
// BridgeMethods.

import type { MethodArgs, MethodName, MethodResult } from './bridge-methods';

export type { BridgeMethods, MethodArgs, MethodName, MethodResult, MethodsAnswering } from './bridge-methods';

export class BridgeError extends Error {
  /** What the method returned beside its error, if anything. */
  readonly result: unknown;
  constructor(message: string, result?: unknown) {
    super(message);
    this.name = 'BridgeError';
    this.result = result;
  }
}

export interface BridgeAnswer<T> {
  result: T | undefined;
  error?: string;
}

export type ShellMode = 'window' | 'browser' | 'unknown';

interface EventSourceLike {
  addEventListener(name: string, fn: (ev: MessageEvent) => void): void;
  removeEventListener(name: string, fn: (ev: MessageEvent) => void): void;
  close(): void;
  /** 0 connecting, 1 open, 2 closed for good (EventSource's own numbers). */
  readonly readyState?: number;
}

/** What the tabs of one program say to each other (a BroadcastChannel). */
export interface ChannelLike {
  postMessage(message: unknown): void;
  addEventListener(name: 'message', fn: (ev: MessageEvent) => void): void;
  close(): void;
}

/**
 * How the tabs of one program share one event stream: a browser opens at most six connections
 * to a host, so a stream per tab would leave a sixth tab's calls waiting. One tab leads: it keeps
 * the stream, passes every event on over the channel, and passes on the program's beat, which
 * arrives every second whatever else flows. The tab that holds the lock leads; when it closes,
 * the lock passes to another tab, which opens the stream again. A leader whose script stands
 * still (paused, frozen) keeps the lock but sends no beat: a tab that misses two takes the lead
 * without the lock, and the stalled one steps down once it hears the newer leader.
 */
export interface StreamShare {
  channel: ChannelLike;
  /** Runs `lead` once this tab holds the lock, and holds it until the promise ends. */
  lock: (lead: () => Promise<void>) => void;
}

export interface BridgeOptions {
  base?: string;
  fetchImpl?: typeof fetch;
  eventSource?: (url: string) => EventSourceLike;
  /** null: this tab keeps a stream of its own. Left out: shared when the browser can. */
  share?: StreamShare | null;
}

export type Listener = (payload: unknown) => void;

/** What a call answers, and the page says, once the program is gone. */
export const NOT_RUNNING = 'pomex is not running: start it again';

/**
 * Said beside NOT_RUNNING: a program started again over the same data root serves at this
 * address and the page finds it by itself; one that could not prints another.
 */
export const NOT_RUNNING_HINT = 'Once it runs again this page finds it by itself. If pomex printed a different address, open that one.';

/** What a call answers, and the page says, when a program answers here but not to this page. */
export const ADDRESS_LOST = 'pomex was started again with a new address: open the address it printed';

/** up: the program answers; down: nothing answers here; lost: a program here refuses this page. */
export type Reach = 'up' | 'down' | 'lost';

/** What a call answers that was lost on its way while the program still runs. */
export const CALL_LOST = 'pomex did not get this request: try it again';

/** Sent by the program on every stream at a steady pace, with {"every": ms}. */
export const STREAM_BEAT_EVENT = 'bridge:beat';

// The stream's name for the tabs' channel and lock; both are the origin's own.
const SHARE_NAME = 'pomex-bridge-events';
// EventSource gives up on a stream that answered with an error: it is opened again after this.
const REOPEN_MS = 3000;
// The beat's pace until the program's own is heard.
const BEAT_MS = 1000;
// A leader not heard for this many beats (and half one more) has stopped.
const MISSED_BEATS = 2;
// How often a tab that does not lead looks for a leader that stopped.
const WATCH_MS = 250;
// The refusal the program's gate answers to a request without its key.
const FORBIDDEN = 403;

type ShareMessage =
  | { t: 'want'; names: string[] }
  | { t: 'roll' }
  | { t: 'beat'; term: number; id: string; every: number; lock: boolean }
  | { t: 'bye'; term: number; id: string }
  | { t: 'ev'; term: number; id: string; name: string; data: unknown }
  | { t: 'reopened'; term: number; id: string }
  | { t: 'health'; reach: Reach };

function tabId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return c?.randomUUID ? c.randomUUID() : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

function browserShare(): StreamShare | null {
  const g = globalThis as { BroadcastChannel?: new (name: string) => ChannelLike; navigator?: { locks?: { request: (name: string, fn: () => Promise<void>) => Promise<unknown> } } };
  const locks = g.navigator?.locks;
  if (typeof g.BroadcastChannel !== 'function' || !locks || typeof window === 'undefined') return null;
  return {
    channel: new g.BroadcastChannel(SHARE_NAME),
    lock: (lead) => void locks.request(SHARE_NAME, lead).catch(() => undefined),
  };
}

export class Bridge {
  private readonly base: string;
  private readonly fetchImpl: typeof fetch;
  private readonly makeSource: (url: string) => EventSourceLike;
  private readonly share: StreamShare | null;
  private source: EventSourceLike | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly relays = new Map<string, (ev: MessageEvent) => void>();
  // Names the shared stream carries for every tab (the leader's own and those asked for).
  private readonly carried = new Set<string>();
  private sharing = false;
  private leading = false;
  // The lock is held (the promise that keeps it is open).
  private holdsLock = false;
  private endLead: (() => void) | null = null;
  // The newest leader heard of (or this tab): the higher term leads, then the higher id.
  private readonly id = tabId();
  private term = 0;
  private leaderId = '';
  private leaderHoldsLock = false;
  private lastHeard = 0;
  private beatEvery = BEAT_MS;
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private beatTimer: ReturnType<typeof setInterval> | null = null;
  private reopenTimer: ReturnType<typeof setTimeout> | null = null;
  private reachState: Reach = 'up';
  private readonly reopenListeners = new Set<() => void>();
  private readonly healthListeners = new Set<(up: boolean) => void>();
  private readonly reachListeners = new Set<(reach: Reach) => void>();

  constructor(options: BridgeOptions = {}) {
    this.base = options.base ?? '';
    this.fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
    this.makeSource = options.eventSource ?? ((url) => new EventSource(url));
    this.share = options.share === undefined ? (options.eventSource ? null : browserShare()) : options.share;
  }

  /** Calls a method and returns its result and error text side by side. */
  async answer<M extends MethodName>(method: M, ...args: MethodArgs<M>): Promise<BridgeAnswer<MethodResult<M>>> {
    type T = MethodResult<M>;
    let res: Response;
    try {
      res = await this.fetchImpl(`${this.base}/bridge/call/${encodeURIComponent(method)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify(args),
      });
    } catch {
      // A connection the server closed as the call went out fails it too: the program is gone
      // only when it does not answer the next question either. The call is not sent again: it
      // may have run.
      const reach = await this.reachable();
      this.setReach(reach, true);
      return { result: undefined, error: reach === 'up' ? CALL_LOST : reach === 'lost' ? ADDRESS_LOST : NOT_RUNNING };
    }
    if (res.status === FORBIDDEN) {
      this.setReach('lost', true);
      return { result: undefined, error: ADDRESS_LOST };
    }
    this.setReach('up', true);
    const text = await res.text();
    let body: { result?: T; error?: string } = {};
    try {
      body = text ? JSON.parse(text) : {};
    } catch {
      return { result: undefined, error: `bridge answered ${res.status}: ${text.slice(0, 200)}` };
    }
    if (!res.ok && !body.error) body.error = `bridge answered ${res.status}`;
    const out: BridgeAnswer<T> = { result: body.result };
    if (body.error) out.error = body.error;
    return out;
  }

  /** Calls a method; an error rejects with a BridgeError carrying any partial result. */
  async call<M extends MethodName>(method: M, ...args: MethodArgs<M>): Promise<MethodResult<M>> {
    const a = await this.answer(method, ...args);
    if (a.error !== undefined) throw new BridgeError(a.error, a.result);
    return a.result as MethodResult<M>;
  }

  async mode(): Promise<ShellMode> {
    try {
      const res = await this.fetchImpl(`${this.base}/bridge/info`, { credentials: 'same-origin' });
      const body = (await res.json()) as { mode?: string };
      return body.mode === 'window' || body.mode === 'browser' ? body.mode : 'unknown';
    } catch {
      return 'unknown';
    }
  }

  /** Listens for an event; returns the function that stops listening. */
  on(name: string, fn: Listener): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
      if (this.share) {
        this.startSharing();
        this.carry([name]);
        this.share.channel.postMessage({ t: 'want', names: [name] } satisfies ShareMessage);
      } else {
        const src = this.ensureSource();
        const relay = (ev: MessageEvent) => this.dispatch(name, ev.data);
        this.relays.set(name, relay);
        src.addEventListener(name, relay);
      }
    }
    set.add(fn);
    return () => this.off(name, fn);
  }

  /**
   * Called each time the events may have missed something: the stream opened again after a
   * break, or another tab took over the stream. What the page shows is to be read again.
   */
  onReopen(fn: () => void): () => void {
    this.reopenListeners.add(fn);
    this.startStream();
    return () => this.reopenListeners.delete(fn);
  }

  /** Whether the program answered last time it was asked (or its stream is open). */
  isUp(): boolean {
    return this.reachState === 'up';
  }

  /** Called when the program goes or comes back. */
  onHealth(fn: (up: boolean) => void): () => void {
    this.healthListeners.add(fn);
    this.startStream();
    return () => this.healthListeners.delete(fn);
  }

  /** How the program was found last time it was asked. */
  reach(): Reach {
    return this.reachState;
  }

  /** Called whenever reach() changes. */
  onReach(fn: (reach: Reach) => void): () => void {
    this.reachListeners.add(fn);
    this.startStream();
    return () => this.reachListeners.delete(fn);
  }

  private off(name: string, fn: Listener) {
    const set = this.listeners.get(name);
    if (!set) return;
    set.delete(fn);
    if (set.size > 0) return;
    this.listeners.delete(name);
    const relay = this.relays.get(name);
    this.relays.delete(name);
    if (relay && this.source) this.source.removeEventListener(name, relay);
  }

  private dispatch(name: string, data: unknown) {
    let payload: unknown = data;
    if (typeof data === 'string') {
      try {
        payload = JSON.parse(data);
      } catch {
        payload = data;
      }
    }
    for (const fn of [...(this.listeners.get(name) ?? [])]) fn(payload);
  }

  private reopened() {
    for (const fn of [...this.reopenListeners]) fn();
  }

  private setReach(reach: Reach, tell: boolean) {
    if (this.reachState === reach) return;
    const wasUp = this.reachState === 'up';
    this.reachState = reach;
    if (tell && this.share) this.share.channel.postMessage({ t: 'health', reach } satisfies ShareMessage);
    for (const fn of [...this.reachListeners]) fn(reach);
    if (wasUp !== (reach === 'up')) for (const fn of [...this.healthListeners]) fn(reach === 'up');
  }

  private startStream() {
    if (this.share) this.startSharing();
    else this.ensureSource();
  }

  // ---- one stream per tab ----

  private ensureSource(): EventSourceLike {
    if (!this.source) this.source = this.openSource((name, relay) => this.relays.set(name, relay), [...this.relays.keys()]);
    return this.source;
  }

  /**
   * Opens the stream with the events named, its open and error handlers, and (shared) the
   * program's beat, which the leader passes on. `keep` records each relay made.
   */
  private openSource(keep: (name: string, relay: (ev: MessageEvent) => void) => void, names: string[]): EventSourceLike {
    const src = this.makeSource(`${this.base}/bridge/events`);
    for (const name of names) {
      const relay = (ev: MessageEvent) => this.relayed(name, ev.data);
      keep(name, relay);
      src.addEventListener(name, relay);
    }
    src.addEventListener('open', () => {
      if (src !== this.source) return;
      this.setReach('up', true);
      // Whatever was sent before the stream (or this one after a break, or the stream of a tab
      // since closed) is read again.
      this.announceReopen();
    });
    src.addEventListener('error', () => {
      if (src !== this.source) return;
      void this.probe();
      // A stream the program refused is not retried by the browser.
      if (src.readyState === 2) this.scheduleReopen();
    });
    if (this.share)
      src.addEventListener(STREAM_BEAT_EVENT, (ev) => {
        if (src !== this.source || !this.leading) return;
        let every = NaN;
        try {
          every = Number((JSON.parse(String(ev.data)) as { every?: unknown }).every);
        } catch {
          // A beat without its pace keeps the one known.
        }
        if (every > 0) this.beatEvery = every;
        this.postBeat();
      });
    return src;
  }

  private relayed(name: string, data: unknown) {
    if (this.leading && this.share) this.share.channel.postMessage({ t: 'ev', term: this.term, id: this.id, name, data } satisfies ShareMessage);
    if (this.listeners.has(name)) this.dispatch(name, data);
  }

  private announceReopen() {
    if (this.leading && this.share) this.share.channel.postMessage({ t: 'reopened', term: this.term, id: this.id } satisfies ShareMessage);
    this.reopened();
  }

  private async probe() {
    this.setReach(await this.reachable(), true);
  }

  private async reachable(): Promise<Reach> {
    try {
      const res = await this.fetchImpl(`${this.base}/bridge/info`, { credentials: 'same-origin' });
      return res.status === FORBIDDEN ? 'lost' : 'up';
    } catch {
      return 'down';
    }
  }

  private scheduleReopen() {
    if (this.reopenTimer !== null) return;
    this.reopenTimer = setTimeout(() => {
      this.reopenTimer = null;
      if (!this.source || this.source.readyState !== 2) return;
      if (this.share) {
        if (this.leading) this.openShared();
      } else {
        this.source = null;
        const names = [...this.relays.keys()];
        this.relays.clear();
        this.source = this.openSource((name, relay) => this.relays.set(name, relay), names);
      }
    }, REOPEN_MS);
  }

  // ---- one stream shared by the tabs ----

  private startSharing() {
    if (this.sharing || !this.share) return;
    this.sharing = true;
    this.share.channel.addEventListener('message', (ev) => this.heard(ev.data as ShareMessage));
    // A leader, if there is one, is heard within a beat.
    this.lastHeard = Date.now();
    this.watchTimer = setInterval(() => this.watch(), WATCH_MS);
    this.requestLock();
  }

  private requestLock() {
    this.share?.lock(
      () =>
        new Promise<void>((resolve) => {
          this.endLead = resolve;
          this.holdsLock = true;
          // A tab that took the lead while the lock's holder stood still goes on leading: the
          // lock is kept in reserve, and the stream is not opened twice.
          if (!this.leading && !(this.leaderHeard() && !this.leaderHoldsLock)) this.lead();
        }),
    );
  }

  private leaderHeard(): boolean {
    return this.leaderId !== '' && Date.now() - this.lastHeard <= this.beatEvery * (MISSED_BEATS + 0.5);
  }

  private watch() {
    // No beat since the leader's last: it stopped without letting go of the lock, or there is none.
    if (!this.leading && !this.leaderHeard() && Date.now() - this.lastHeard > this.beatEvery * (MISSED_BEATS + 0.5)) this.lead();
  }

  private lead() {
    if (!this.share) return;
    this.term += 1;
    this.leaderId = this.id;
    this.leading = true;
    this.lastHeard = Date.now();
    this.openShared();
    // The other tabs say again what they listen for, to the stream now theirs too.
    this.share.channel.postMessage({ t: 'roll' } satisfies ShareMessage);
    this.postBeat();
    // The program's beat is passed on as it comes; while there is no stream this one stands in.
    this.beatTimer = setInterval(() => {
      if (this.source?.readyState !== 1) this.postBeat();
    }, this.beatEvery);
  }

  private stepDown() {
    this.leading = false;
    if (this.beatTimer !== null) clearInterval(this.beatTimer);
    this.beatTimer = null;
    this.source?.close();
    this.source = null;
    this.relays.clear();
    if (this.holdsLock) {
      // The lock goes to the next tab in line; this one asks again behind it.
      this.holdsLock = false;
      const end = this.endLead;
      this.endLead = null;
      end?.();
      this.requestLock();
    }
    // Events may have been missed, or heard twice, while this tab stood still.
    this.reopened();
  }

  private postBeat() {
    if (this.leading)
      this.share?.channel.postMessage({ t: 'beat', term: this.term, id: this.id, every: this.beatEvery, lock: this.holdsLock } satisfies ShareMessage);
  }

  /** >0: a newer leader than the one known; 0: the one known; <0: one that was replaced. */
  private rank(term: number, id: string): number {
    if (term !== this.term) return term > this.term ? 1 : -1;
    return id === this.leaderId ? 0 : id > this.leaderId ? 1 : -1;
  }

  private openShared() {
    this.source?.close();
    this.relays.clear();
    this.source = this.openSource((name, relay) => this.relays.set(name, relay), [...new Set([...this.carried, ...this.listeners.keys()])]);
  }

  private carry(names: string[]) {
    for (const name of names) {
      this.carried.add(name);
      if (this.leading && this.source && !this.relays.has(name)) {
        const relay = (ev: MessageEvent) => this.relayed(name, ev.data);
        this.relays.set(name, relay);
        this.source.addEventListener(name, relay);
      }
    }
  }

  private heard(m: ShareMessage | null | undefined) {
    if (!m || typeof m !== 'object') return;
    switch (m.t) {
      case 'want':
        this.carry(m.names ?? []);
        break;
      case 'roll':
        if (this.listeners.size > 0) this.share?.channel.postMessage({ t: 'want', names: [...this.listeners.keys()] } satisfies ShareMessage);
        break;
      case 'beat':
      case 'ev':
      case 'reopened': {
        const rank = this.rank(Number(m.term), String(m.id));
        if (rank < 0) {
          // A leader that stood still and does not know it was replaced: it hears who leads now.
          this.postBeat();
          return;
        }
        if (rank > 0) {
          this.term = Number(m.term);
          this.leaderId = String(m.id);
          if (this.leading) this.stepDown();
        }
        this.lastHeard = Date.now();
        if (m.t === 'beat') {
          if (m.every > 0) this.beatEvery = m.every;
          this.leaderHoldsLock = m.lock === true;
        }
        if (m.t === 'ev' && this.listeners.has(m.name)) this.dispatch(m.name, m.data);
        if (m.t === 'reopened') this.reopened();
        break;
      }
      case 'bye':
        if (this.rank(Number(m.term), String(m.id)) !== 0) return;
        // The lock's next holder leads at once; without one, a tab takes the lead a beat later.
        this.leaderId = '';
        this.leaderHoldsLock = false;
        this.lastHeard = Date.now();
        if (this.holdsLock && !this.leading) this.lead();
        break;
      case 'health':
        if (m.reach === 'up' || m.reach === 'down' || m.reach === 'lost') this.setReach(m.reach, false);
        break;
    }
  }

  close() {
    this.source?.close();
    this.source = null;
    this.listeners.clear();
    this.relays.clear();
    for (const t of [this.watchTimer, this.beatTimer]) if (t !== null) clearInterval(t);
    this.watchTimer = this.beatTimer = null;
    if (this.reopenTimer !== null) clearTimeout(this.reopenTimer);
    this.reopenTimer = null;
    if (this.leading) this.share?.channel.postMessage({ t: 'bye', term: this.term, id: this.id } satisfies ShareMessage);
    this.leading = false;
    this.holdsLock = false;
    this.endLead?.();
    this.endLead = null;
    this.share?.channel.close();
  }
}

/**
 * The address that opened the page carries the program's key, which the program has turned into
 * a cookie by now: the address bar, bookmarks and copied links keep the page without it.
 */
export function dropAddressToken(loc: { href: string }, hist: { state: unknown; replaceState: (state: unknown, unused: string, url: string) => void }) {
  const url = new URL(loc.href);
  if (!url.searchParams.has('token')) return;
  url.searchParams.delete('token');
  hist.replaceState(hist.state, '', `${url.pathname}${url.search}${url.hash}`);
}

if (typeof window !== 'undefined' && typeof history !== 'undefined') dropAddressToken(window.location, history);

export const bridge = new Bridge();
