import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeSource } from './event-source.fake';
import { ADDRESS_LOST, Bridge, CALL_LOST, NOT_RUNNING, STREAM_BEAT_EVENT, type ChannelLike, type Reach, type StreamShare } from './bridge';

interface Tab {
  fns: Array<(ev: MessageEvent) => void>;
  /** While set, the tab's script stands still: what reaches it waits, and it sends nothing. */
  paused: Array<() => void> | null;
  release?: () => void;
}

/** The browser's side of sharing: a channel every tab hears but the sender, and one lock. */
class Browser {
  private readonly channels = new Set<Tab>();
  private readonly waiting: Array<{ tab: Tab; lead: () => Promise<void> }> = [];
  private held = false;
  private readonly tabs = new Map<Bridge, Tab>();
  private readonly owners = new Map<FakeSource, Tab>();
  sources: FakeSource[] = [];

  tab(fetchImpl?: typeof fetch): Bridge {
    const me: Tab = { fns: [], paused: null };
    this.channels.add(me);
    const channel: ChannelLike = {
      postMessage: (message) => {
        const copy = structuredClone(message);
        const send = () => {
          for (const c of [...this.channels]) if (c !== me) this.deliver(c, () => c.fns.forEach((fn) => fn({ data: copy } as MessageEvent)));
        };
        // A script that stands still sends nothing; what its timers would have sent goes on waking.
        this.deliver(me, send);
      },
      addEventListener: (_name, fn) => me.fns.push(fn),
      close: () => this.channels.delete(me),
    };
    const share: StreamShare = { channel, lock: (lead) => this.request(me, lead) };
    const b = new Bridge({
      share,
      fetchImpl: fetchImpl ?? ((async () => new Response('{"result":null}')) as typeof fetch),
      eventSource: () => {
        const s = new FakeSource();
        this.sources.push(s);
        this.owners.set(s, me);
        return s;
      },
    });
    this.tabs.set(b, me);
    return b;
  }

  private deliver(tab: Tab, fn: () => void) {
    if (tab.paused) tab.paused.push(fn);
    else fn();
  }

  private request(tab: Tab, lead: () => Promise<void>) {
    this.waiting.push({ tab, lead });
    this.grant();
  }

  private grant() {
    if (this.held) return;
    const next = this.waiting.shift();
    if (!next) return;
    this.held = true;
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      this.held = false;
      this.grant();
    };
    next.tab.release = release;
    void next.lead().finally(release);
  }

  /** Stops the tab's script, as a debugger does; it keeps its lock and its stream. */
  pause(b: Bridge) {
    this.tabs.get(b)!.paused = [];
  }

  /** Runs what waited for the paused tab: its own stream's events first, then its messages. */
  resume(b: Bridge) {
    const tab = this.tabs.get(b)!;
    const queued = tab.paused ?? [];
    tab.paused = null;
    for (const fn of queued) fn();
  }

  /** The tab is gone without a word: its lock passes on, its messages stop. */
  crash(b: Bridge) {
    const tab = this.tabs.get(b)!;
    this.channels.delete(tab);
    for (const s of this.sources) if (this.owners.get(s) === tab) s.close();
    this.waiting.splice(0, this.waiting.length, ...this.waiting.filter((w) => w.tab !== tab));
    tab.release?.();
  }

  /** The program sends an event on every open stream; a paused tab's waits for it. */
  send(name: string, data = '{}') {
    for (const s of this.open()) this.deliver(this.owners.get(s)!, () => !s.closed && s.fire(name, data));
  }

  /** The program beats once on every stream, then a second passes. */
  beat(seconds = 1) {
    for (let i = 0; i < seconds; i++) {
      this.send(STREAM_BEAT_EVENT, '{"every":1000}');
      vi.advanceTimersByTime(1000);
    }
  }

  open(): FakeSource[] {
    return this.sources.filter((s) => !s.closed);
  }

  /** Open streams of tabs whose script runs. */
  live(): FakeSource[] {
    return this.open().filter((s) => !this.owners.get(s)!.paused);
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));
// Lets the lock's hand-over, which runs on promise callbacks, happen under fake timers.
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('tabs that share one event stream', () => {
  it('six tabs hold one stream, and the first hears what the stream says for the sixth', async () => {
    const browser = new Browser();
    const heard: Array<[number, unknown]> = [];
    const tabs = Array.from({ length: 6 }, () => browser.tab());
    tabs.forEach((t, i) => t.on('release:steps', (p) => heard.push([i, p])));
    tabs[5].on('upload:job:9', (p) => heard.push([5, p]));
    await settle();
    expect(browser.open()).toHaveLength(1);
    const [stream] = browser.open();
    stream.fire('release:steps', '{"SourcePath":"/r/film.mkv","Revision":4}');
    stream.fire('upload:job:9', '{"status":"running"}');
    expect(heard.filter(([, p]) => (p as { Revision?: number }).Revision === 4).map(([i]) => i).sort()).toEqual([0, 1, 2, 3, 4, 5]);
    expect(heard.filter(([i, p]) => i === 5 && (p as { status?: string }).status === 'running')).toHaveLength(1);
    expect(heard.filter(([i, p]) => i !== 5 && (p as { status?: string }).status)).toEqual([]);
  });

  it('when the tab holding the stream closes, another opens it for every tab and all read again', async () => {
    const browser = new Browser();
    const [a, b, c] = [browser.tab(), browser.tab(), browser.tab()];
    const heard: string[] = [];
    const reread: string[] = [];
    a.on('release:steps', () => heard.push('a'));
    b.on('dupe:job:1', () => heard.push('b'));
    c.on('release:steps', () => heard.push('c'));
    b.onReopen(() => reread.push('b'));
    c.onReopen(() => reread.push('c'));
    await settle();
    const [first] = browser.open();
    first.fire('open');
    expect(reread.sort()).toEqual(['b', 'c']);
    reread.length = 0;
    a.close();
    await settle();
    const open = browser.open();
    expect(open).toHaveLength(1);
    expect(open[0]).not.toBe(first);
    open[0].fire('open');
    expect(reread.sort()).toEqual(['b', 'c']);
    // The new stream carries what each remaining tab listens for.
    open[0].fire('dupe:job:1');
    open[0].fire('release:steps');
    expect(heard.sort()).toEqual(['b', 'c']);
  });

  it('a program that stopped is said in every tab, and back once it answers', async () => {
    const browser = new Browser();
    let down = false;
    const fetchImpl = (async () => {
      if (down) throw new TypeError('Failed to fetch');
      return new Response('{"result":[]}');
    }) as typeof fetch;
    const [a, b] = [browser.tab(fetchImpl), browser.tab(fetchImpl)];
    const health: string[] = [];
    b.onHealth((up) => health.push(`b:${up}`));
    await settle();
    down = true;
    expect(await a.answer('ListHistory')).toEqual({ result: undefined, error: NOT_RUNNING });
    expect(health).toEqual(['b:false']);
    expect(a.isUp()).toBe(false);
    expect(b.isUp()).toBe(false);
    // The stream's break is probed the same way.
    down = false;
    browser.open()[0].fire('open');
    expect(health).toEqual(['b:false', 'b:true']);
  });
});

describe('tabs whose leader stands still', () => {
  afterEach(() => vi.useRealTimers());

  const steps = (heard: Array<[string, number]>, rev: number) => heard.filter(([, r]) => r === rev).map(([t]) => t).sort();

  it('a leader paused past two beats loses the stream to one other tab, and steps down when it wakes', async () => {
    vi.useFakeTimers();
    const browser = new Browser();
    const tabs = { a: browser.tab(), b: browser.tab(), c: browser.tab() };
    const heard: Array<[string, number]> = [];
    const reread: string[] = [];
    for (const [name, t] of Object.entries(tabs)) {
      t.on('release:steps', (p) => heard.push([name, (p as { Revision: number }).Revision]));
      t.onReopen(() => reread.push(name));
    }
    const [first] = browser.open();
    first.fire('open');
    browser.beat(5);
    expect(browser.open()).toEqual([first]);

    browser.pause(tabs.a);
    // What the paused leader's stream carries now reaches the others late or not at all.
    browser.send('release:steps', '{"Revision":6}');
    browser.beat(4);
    // One tab took the lead without the lock; the paused one still holds its stream.
    const taken = browser.live();
    expect(taken).toHaveLength(1);
    expect(browser.open()).toHaveLength(2);
    taken[0].fire('open');
    reread.length = 0;
    browser.send('release:steps', '{"Revision":7}');
    expect(steps(heard, 7)).toEqual(['b', 'c']);
    browser.beat(3);
    expect(browser.live()).toEqual(taken);

    browser.resume(tabs.a);
    browser.beat(1);
    // The woken tab let its stream go and reads again; the others heard its stale relay not at all.
    expect(browser.open()).toEqual(taken);
    expect(first.closed).toBe(true);
    expect(reread).toContain('a');
    expect(steps(heard, 6)).toEqual(['a']);
    expect(steps(heard, 7).filter((t) => t !== 'a')).toEqual(['b', 'c']);
    browser.send('release:steps', '{"Revision":8}');
    expect(steps(heard, 8)).toEqual(['a', 'b', 'c']);
    browser.beat(10);
    expect(browser.open()).toEqual(taken);
  });

  it('the lock passing to another tab leaves the tab that took the lead leading, until it closes', async () => {
    vi.useFakeTimers();
    const browser = new Browser();
    const [a, b, c] = [browser.tab(), browser.tab(), browser.tab()];
    const heard: string[] = [];
    a.on('release:steps', () => heard.push('a'));
    b.on('release:steps', () => heard.push('b'));
    c.on('release:steps', () => heard.push('c'));
    browser.open()[0].fire('open');
    browser.beat(2);
    // a stands still: b takes the lead, and the lock once a lets it go; a waits behind c now.
    browser.pause(a);
    browser.beat(4);
    browser.resume(a);
    await flush();
    browser.beat(2);
    expect(browser.live()).toHaveLength(1);
    browser.live()[0].fire('open');
    // b stands still: a, first to look, takes the lead; b's lock goes on to c when b wakes.
    browser.pause(b);
    browser.beat(4);
    const [taken] = browser.live();
    expect(taken).toBeDefined();
    taken.fire('open');
    browser.resume(b);
    await flush();
    browser.beat(5);
    expect(browser.open()).toEqual([taken]);
    expect(browser.sources).toHaveLength(3);
    // a says goodbye: c, holding the lock, leads at once.
    a.close();
    expect(browser.open()).toHaveLength(1);
    expect(browser.open()[0]).not.toBe(taken);
    browser.open()[0].fire('open');
    heard.length = 0;
    browser.send('release:steps');
    expect(heard.sort()).toEqual(['b', 'c']);
  });

  it('a leader that stops without a word hands the lead on through the lock at once', async () => {
    vi.useFakeTimers();
    const browser = new Browser();
    const [a, b] = [browser.tab(), browser.tab()];
    const heard: string[] = [];
    a.on('release:steps', () => heard.push('a'));
    b.on('release:steps', () => heard.push('b'));
    const [first] = browser.open();
    first.fire('open');
    browser.beat(2);
    browser.crash(a);
    expect(first.closed).toBe(true);
    await Promise.resolve();
    await Promise.resolve();
    // No beat is awaited: the lock's next holder opens the stream.
    expect(browser.open()).toHaveLength(1);
    expect(browser.sources).toHaveLength(2);
    browser.open()[0].fire('open');
    browser.send('release:steps');
    expect(heard).toEqual(['b']);
  });

  it('while the program is away the leader keeps the lead, so no tab opens a stream of its own', () => {
    vi.useFakeTimers();
    const browser = new Browser();
    const tabs = [browser.tab(), browser.tab(), browser.tab()];
    tabs.forEach((t) => t.on('release:steps', () => undefined));
    const [stream] = browser.open();
    stream.fire('open');
    browser.beat(2);
    // The stream broke and the browser tries it again: no beat comes from the program.
    stream.readyState = 0;
    stream.fire('error');
    vi.advanceTimersByTime(10_000);
    expect(browser.open()).toEqual([stream]);
    expect(browser.sources).toHaveLength(1);
  });
});

describe('a tab with a stream of its own', () => {
  it('reads again each time the stream opens again', () => {
    const src = new FakeSource();
    const b = new Bridge({ eventSource: () => src, share: null });
    let reread = 0;
    b.onReopen(() => reread++);
    src.fire('open');
    src.fire('open');
    expect(reread).toBe(2);
  });

  it('says the program is down when the stream breaks and nothing answers', async () => {
    const src = new FakeSource();
    const b = new Bridge({
      eventSource: () => src,
      share: null,
      fetchImpl: (async () => {
        throw new TypeError('Failed to fetch');
      }) as typeof fetch,
    });
    const health: boolean[] = [];
    b.onHealth((up) => health.push(up));
    src.fire('error');
    await settle();
    expect(health).toEqual([false]);
  });
});

describe('a call that gets no answer', () => {
  it('says the program is gone only when it does not answer the next question either', async () => {
    let infoUp = true;
    const fetchImpl = (async (input: RequestInfo | URL) => {
      if (String(input).endsWith('/bridge/info') && infoUp) return new Response('{"mode":"browser"}');
      throw new TypeError('Failed to fetch');
    }) as typeof fetch;
    const b = new Bridge({ fetchImpl, share: null, eventSource: () => new FakeSource() });
    expect(await b.answer('ListHistory')).toEqual({ result: undefined, error: CALL_LOST });
    expect(b.isUp()).toBe(true);
    infoUp = false;
    expect(await b.answer('ListHistory')).toEqual({ result: undefined, error: NOT_RUNNING });
    expect(b.isUp()).toBe(false);
  });
});

describe('a program started again under another key', () => {
  it('is told apart from one that is gone, in every tab', async () => {
    const browser = new Browser();
    let state: Reach = 'up';
    const fetchImpl = (async (input: RequestInfo | URL) => {
      if (state === 'down') throw new TypeError('Failed to fetch');
      if (state === 'lost') return new Response('forbidden: open pomex through the address it printed at start-up\n', { status: 403 });
      return new Response(String(input).endsWith('/bridge/info') ? '{"mode":"browser"}' : '{"result":[]}');
    }) as typeof fetch;
    const [a, b] = [browser.tab(fetchImpl), browser.tab(fetchImpl)];
    const seen: Reach[] = [];
    const health: boolean[] = [];
    b.onReach((r) => seen.push(r));
    b.onHealth((up) => health.push(up));
    await settle();
    const cases: Array<[Reach, string | undefined]> = [
      ['down', NOT_RUNNING],
      ['lost', ADDRESS_LOST],
      ['up', undefined],
      ['lost', ADDRESS_LOST],
    ];
    for (const [now, error] of cases) {
      state = now;
      expect((await a.answer('ListHistory')).error).toBe(error);
      expect([a.reach(), b.reach()]).toEqual([now, now]);
    }
    expect(seen).toEqual(['down', 'lost', 'up', 'lost']);
    // Down and lost are both "not up": the page's health changes only between them and up.
    expect(health).toEqual([false, true, false]);
    // A stream that breaks is probed the same way.
    state = 'down';
    browser.open()[0].fire('error');
    await settle();
    expect(b.reach()).toBe('down');
  });

  it('a call cut off with the program answering another key says to open the new address', async () => {
    const fetchImpl = (async (input: RequestInfo | URL) => {
      if (String(input).endsWith('/bridge/info')) return new Response('forbidden', { status: 403 });
      throw new TypeError('Failed to fetch');
    }) as typeof fetch;
    const b = new Bridge({ fetchImpl, share: null, eventSource: () => new FakeSource() });
    expect(await b.answer('ListHistory')).toEqual({ result: undefined, error: ADDRESS_LOST });
    expect(b.reach()).toBe('lost');
  });
});
