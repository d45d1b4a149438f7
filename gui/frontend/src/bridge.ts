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
 * to a host, so a stream per tab would leave a sixth tab's calls waiting. The tab that holds the
 * lock keeps the stream and passes every event on over the channel; when it closes, the lock
 * passes to another tab, which opens the stream again.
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

/** What a call answers that was lost on its way while the program still runs. */
export const CALL_LOST = 'pomex did not get this request: try it again';

/** Sent by the program to a stream it ends to make room for another: its tab reads again. */
export const STREAM_ENDED_EVENT = 'bridge:ended';

// The stream's name for the tabs' channel and lock; both are the origin's own.
const SHARE_NAME = 'pomex-bridge-events';
// EventSource gives up on a stream that answered with an error: it is opened again after this.
const REOPEN_MS = 3000;

type ShareMessage =
  | { t: 'want'; names: string[] }
  | { t: 'roll' }
  | { t: 'ev'; name: string; data: unknown }
  | { t: 'reopened' }
  | { t: 'health'; up: boolean };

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
  private endLead: (() => void) | null = null;
  private reopenTimer: ReturnType<typeof setTimeout> | null = null;
  private up = true;
  private readonly reopenListeners = new Set<() => void>();
  private readonly healthListeners = new Set<(up: boolean) => void>();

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
      if (await this.reachable()) return { result: undefined, error: CALL_LOST };
      this.setHealth(false, true);
      return { result: undefined, error: NOT_RUNNING };
    }
    this.setHealth(true, true);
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
   * break, or the program ended it to make room. What the page shows is to be read again.
   */
  onReopen(fn: () => void): () => void {
    this.reopenListeners.add(fn);
    this.startStream();
    return () => this.reopenListeners.delete(fn);
  }

  /** Whether the program answered last time it was asked (or its stream is open). */
  isUp(): boolean {
    return this.up;
  }

  /** Called when the program goes or comes back. */
  onHealth(fn: (up: boolean) => void): () => void {
    this.healthListeners.add(fn);
    this.startStream();
    return () => this.healthListeners.delete(fn);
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

  private setHealth(up: boolean, tell: boolean) {
    if (this.up === up) return;
    this.up = up;
    if (tell && this.share) this.share.channel.postMessage({ t: 'health', up } satisfies ShareMessage);
    for (const fn of [...this.healthListeners]) fn(up);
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
   * Opens the stream with the events named, its open and error handlers, and the program's
   * word that it ended the stream. `keep` records each relay made.
   */
  private openSource(keep: (name: string, relay: (ev: MessageEvent) => void) => void, names: string[]): EventSourceLike {
    const src = this.makeSource(`${this.base}/bridge/events`);
    for (const name of names) {
      const relay = (ev: MessageEvent) => this.relayed(name, ev.data);
      keep(name, relay);
      src.addEventListener(name, relay);
    }
    src.addEventListener('open', () => {
      this.streamHealth(true);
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
    src.addEventListener(STREAM_ENDED_EVENT, () => this.announceReopen());
    return src;
  }

  private relayed(name: string, data: unknown) {
    if (this.leading && this.share) this.share.channel.postMessage({ t: 'ev', name, data } satisfies ShareMessage);
    if (this.listeners.has(name)) this.dispatch(name, data);
  }

  private announceReopen() {
    if (this.leading && this.share) this.share.channel.postMessage({ t: 'reopened' } satisfies ShareMessage);
    this.reopened();
  }

  private streamHealth(up: boolean) {
    this.setHealth(up, true);
  }

  private async probe() {
    this.streamHealth(await this.reachable());
  }

  private async reachable(): Promise<boolean> {
    try {
      await this.fetchImpl(`${this.base}/bridge/info`, { credentials: 'same-origin' });
      return true;
    } catch {
      return false;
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
    const share = this.share;
    share.channel.addEventListener('message', (ev) => this.heard(ev.data as ShareMessage));
    share.lock(
      () =>
        new Promise<void>((resolve) => {
          this.endLead = resolve;
          this.leading = true;
          this.openShared();
          // The other tabs say again what they listen for, to the stream now theirs too.
          share.channel.postMessage({ t: 'roll' } satisfies ShareMessage);
        }),
    );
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
      case 'ev':
        if (this.listeners.has(m.name)) this.dispatch(m.name, m.data);
        break;
      case 'reopened':
        this.reopened();
        break;
      case 'health':
        this.setHealth(m.up, false);
        break;
    }
  }

  close() {
    this.source?.close();
    this.source = null;
    this.listeners.clear();
    this.relays.clear();
    if (this.reopenTimer !== null) clearTimeout(this.reopenTimer);
    this.reopenTimer = null;
    if (this.leading) {
      this.leading = false;
      this.endLead?.();
    }
    this.share?.channel.close();
  }
}

export const bridge = new Bridge();
