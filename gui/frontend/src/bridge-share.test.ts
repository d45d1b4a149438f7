import { describe, expect, it } from 'vitest';
import { FakeSource } from './event-source.fake';
import { Bridge, CALL_LOST, NOT_RUNNING, STREAM_ENDED_EVENT, type ChannelLike, type StreamShare } from './bridge';

/** The browser's side of sharing: a channel every tab hears but the sender, and one lock. */
class Browser {
  private readonly channels = new Set<{ fns: Array<(ev: MessageEvent) => void> }>();
  private readonly waiting: Array<() => Promise<void>> = [];
  private held = false;
  sources: FakeSource[] = [];

  tab(fetchImpl?: typeof fetch): Bridge {
    const me = { fns: [] as Array<(ev: MessageEvent) => void> };
    this.channels.add(me);
    const channel: ChannelLike = {
      postMessage: (message) => {
        const copy = structuredClone(message);
        for (const c of [...this.channels]) if (c !== me) for (const fn of c.fns) fn({ data: copy } as MessageEvent);
      },
      addEventListener: (_name, fn) => me.fns.push(fn),
      close: () => this.channels.delete(me),
    };
    const share: StreamShare = { channel, lock: (lead) => this.request(lead) };
    return new Bridge({
      share,
      fetchImpl: fetchImpl ?? ((async () => new Response('{"result":null}')) as typeof fetch),
      eventSource: () => {
        const s = new FakeSource();
        this.sources.push(s);
        return s;
      },
    });
  }

  private request(lead: () => Promise<void>) {
    this.waiting.push(lead);
    this.grant();
  }

  private grant() {
    if (this.held) return;
    const next = this.waiting.shift();
    if (!next) return;
    this.held = true;
    void next().finally(() => {
      this.held = false;
      this.grant();
    });
  }

  open(): FakeSource[] {
    return this.sources.filter((s) => !s.closed);
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));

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

  it('a stream the program ended to make room has every tab read again', async () => {
    const browser = new Browser();
    const [a, b] = [browser.tab(), browser.tab()];
    const reread: string[] = [];
    a.onReopen(() => reread.push('a'));
    b.onReopen(() => reread.push('b'));
    await settle();
    browser.open()[0].fire(STREAM_ENDED_EVENT);
    expect(reread.sort()).toEqual(['a', 'b']);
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

describe('a tab with a stream of its own', () => {
  it('reads again when the stream opens again and when the program ended it', () => {
    const src = new FakeSource();
    const b = new Bridge({ eventSource: () => src, share: null });
    let reread = 0;
    b.onReopen(() => reread++);
    src.fire('open');
    src.fire(STREAM_ENDED_EVENT);
    src.fire('open');
    expect(reread).toBe(3);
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
