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
}

export interface BridgeOptions {
  base?: string;
  fetchImpl?: typeof fetch;
  eventSource?: (url: string) => EventSourceLike;
}

export type Listener = (payload: unknown) => void;

export class Bridge {
  private readonly base: string;
  private readonly fetchImpl: typeof fetch;
  private readonly makeSource: (url: string) => EventSourceLike;
  private source: EventSourceLike | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly relays = new Map<string, (ev: MessageEvent) => void>();

  constructor(options: BridgeOptions = {}) {
    this.base = options.base ?? '';
    this.fetchImpl = options.fetchImpl ?? ((input, init) => fetch(input, init));
    this.makeSource = options.eventSource ?? ((url) => new EventSource(url));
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
    } catch (err) {
      return { result: undefined, error: `bridge unreachable: ${String(err)}` };
    }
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
      const relay = (ev: MessageEvent) => this.dispatch(name, ev.data);
      this.relays.set(name, relay);
      this.ensureSource().addEventListener(name, relay);
    }
    set.add(fn);
    return () => this.off(name, fn);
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

  private ensureSource(): EventSourceLike {
    if (!this.source) this.source = this.makeSource(`${this.base}/bridge/events`);
    return this.source;
  }

  close() {
    this.source?.close();
    this.source = null;
    this.listeners.clear();
    this.relays.clear();
  }
}

export const bridge = new Bridge();
