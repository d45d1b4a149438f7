import { describe, expect, it } from 'vitest';
import { ADDRESS_LOST, Bridge, BridgeError, dropAddressToken } from './bridge';
import { FakeSource } from './event-source.fake';
import type { LogEntry } from './types';

function fakeFetch(answers: Record<string, { status: number; body: string }>, seen: Array<{ url: string; body?: string }>) {
  return (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    seen.push({ url, body: init?.body as string | undefined });
    const a = answers[url] ?? { status: 404, body: '{"error":"unknown"}' };
    return new Response(a.body, { status: a.status });
  }) as typeof fetch;
}

describe('Bridge.call', () => {
  it('posts the arguments as a JSON array and returns the result', async () => {
    const seen: Array<{ url: string; body?: string }> = [];
    const b = new Bridge({ fetchImpl: fakeFetch({ '/bridge/call/BrowseDirectory': { status: 200, body: '{"result":{"mode":"folder"}}' } }, seen) });
    await expect(b.call('BrowseDirectory', '/srv', 'folder')).resolves.toEqual({ mode: 'folder' });
    expect(seen[0].body).toBe('["/srv","folder"]');
  });

  it('rejects with the error text and keeps a partial result', async () => {
    const b = new Bridge({
      fetchImpl: fakeFetch({ '/bridge/call/SaveConfig': { status: 200, body: '{"error":"gui: bad port","result":{"saved":false}}' } }, []),
    });
    const err = (await b.call('SaveConfig', '{}').catch((e: unknown) => e)) as BridgeError;
    expect(err).toBeInstanceOf(BridgeError);
    expect(err.message).toBe('gui: bad port');
    expect(err.result).toEqual({ saved: false });
  });

  it('turns refusals and garbage into errors instead of results', async () => {
    const b = new Bridge({
      fetchImpl: fakeFetch(
        {
          '/bridge/call/GetConfig': { status: 403, body: 'forbidden: open pomex through the address it printed' },
          '/bridge/call/GetLogPath': { status: 500, body: '' },
          '/bridge/call/SaveConfig': { status: 415, body: '{"error":"arguments of SaveConfig must be sent as application/json"}' },
        },
        [],
      ),
    });
    // Only the gate refuses with 403: the program here does not know this page's key.
    expect((await b.answer('GetConfig')).error).toBe(ADDRESS_LOST);
    expect((await b.answer('GetLogPath')).error).toBe('bridge answered 500');
    expect((await b.answer('SaveConfig', '{}')).error).toBe('arguments of SaveConfig must be sent as application/json');
    expect((await b.answer('ListHistory')).error).toBe('unknown');
  });

  it('sends every call as JSON', async () => {
    const types: Array<string | null> = [];
    const b = new Bridge({
      fetchImpl: (async (_input: RequestInfo | URL, init?: RequestInit) => {
        types.push(new Headers(init?.headers).get('Content-Type'));
        return new Response('{"result":null}', { status: 200 });
      }) as typeof fetch,
    });
    await b.call('StopLogStream', '7');
    await b.call('GetLogPath');
    expect(types).toEqual(['application/json', 'application/json']);
  });

  it('types names, arguments and answers by the method table', async () => {
    const b = new Bridge({ fetchImpl: fakeFetch({ '/bridge/call/GetRecentLogs': { status: 200, body: '{"result":null}' } }, []) });
    // Checked by tsc (npm run build): each line below must stay an error.
    const wrong = () => {
      // @ts-expect-error no such method
      void b.call('GetRecentLog', 0);
      // @ts-expect-error an argument too many
      void b.call('GetLogPath', 'x');
      // @ts-expect-error an argument missing
      void b.call('BrowseDirectory', '/srv');
      // @ts-expect-error an argument of the wrong type
      void b.call('GetRecentLogs', '10');
    };
    expect(typeof wrong).toBe('function');
    const logs: LogEntry[] | null = await b.call('GetRecentLogs', 10);
    expect(logs).toBeNull();
  });
});

describe('Bridge.on', () => {
  it('decodes JSON payloads and stops delivering after unsubscribe', () => {
    const src = new FakeSource();
    let opened = 0;
    const b = new Bridge({ eventSource: () => (opened++, src) });
    const got: unknown[] = [];
    const off = b.on('log:stream:1-a', (p) => got.push(p));
    b.on('dupe:job:2', () => got.push('other'));
    expect(opened).toBe(1);
    src.fire('log:stream:1-a', '{"level":"info","message":"hi"}');
    off();
    src.fire('log:stream:1-a', '{"level":"info","message":"gone"}');
    expect(got).toEqual([{ level: 'info', message: 'hi' }]);
    expect(src.handlers.get('log:stream:1-a')?.size ?? 0).toBe(0);
  });
});

describe('dropAddressToken', () => {
  it('takes the key out of the address and keeps the rest', () => {
    const cases: Array<[string, string | null]> = [
      ['http://127.0.0.1:4000/?token=ab12', '/'],
      ['http://127.0.0.1:4000/?token=ab12#/release/x', '/#/release/x'],
      ['http://127.0.0.1:4000/history?a=1&token=ab12&b=2', '/history?a=1&b=2'],
      ['http://127.0.0.1:4000/#/release?token=in-the-hash', null],
      ['http://127.0.0.1:4000/', null],
    ];
    for (const [href, want] of cases) {
      const replaced: string[] = [];
      dropAddressToken({ href }, { state: { keep: 1 }, replaceState: (state, _u, url) => replaced.push(`${JSON.stringify(state)} ${url}`) });
      expect(replaced, href).toEqual(want === null ? [] : [`{"keep":1} ${want}`]);
    }
  });
});
