// @vitest-environment happy-dom
// What a settings save answers reaches the screen: its notes beside "Settings saved.", and a
// refused number under the field it names.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge, type BridgeAnswer } from './bridge';
import { SettingsScreen } from './SettingsScreen';

const DOC = {
  MainSettings: { TMDBAPI: '' },
  TorrentClients: { qb: { Type: 'qbit', QbitURL: 'http://127.0.0.1', QbitPort: 99999, QbitUser: 'admin', QbitPass: 'pw' } },
};
const MOVED = 'The password in the address of torrent client qb was taken out of it: it is kept sealed';

let root: HTMLElement;
let saveAnswer: BridgeAnswer<unknown>;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) => {
    if (method === 'GetConfig' || method === 'GetDefaultConfig') return Promise.resolve({ result: JSON.stringify(DOC) });
    if (method === 'ListSealedSettingFields') return Promise.resolve({ result: ['TorrentClients.*.QbitPass'] });
    if (method === 'CheckTorrentClientLogins') return Promise.resolve({ result: [] });
    if (method === 'SaveConfig') return Promise.resolve(saveAnswer);
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));
const byTestid = (id: string) => root.querySelector<HTMLElement>(`[data-testid="${id}"]`);

async function saved(answer: BridgeAnswer<unknown>) {
  saveAnswer = answer;
  act(() => render(h(SettingsScreen, { mode: 'browser', coreReason: null, focusN: 0, onSaved: () => undefined }), root));
  await settle();
  act(() => (byTestid('settings-defaults') as HTMLButtonElement).click());
  await settle();
  act(() => (byTestid('settings-save') as HTMLButtonElement).click());
  await settle();
}

describe('a settings save', () => {
  it('says what it changed of what was typed beside the word that it saved', async () => {
    await saved({ result: { seq: 1, changed: true, notes: [MOVED] } });
    expect(byTestid('settings-notice')?.textContent).toBe(`Settings saved.\n${MOVED}`);
  });

  it('says only that it saved when it changed nothing typed', async () => {
    await saved({ result: { seq: 1, changed: true, notes: [] } });
    expect(byTestid('settings-notice')?.textContent).toBe('Settings saved.');
  });

  it('marks a port out of range at its field', async () => {
    await saved({ result: undefined, error: 'gui: config: torrent_clients.qb.qbit_port must be between 1 and 65535' });
    const field = root.querySelector('[aria-invalid="true"]');
    expect(field?.getAttribute('data-testid') ?? '').toMatch(/QbitPort/);
    expect(byTestid('setting-invalid')?.textContent).toContain('must be between 1 and 65535');
  });
});
