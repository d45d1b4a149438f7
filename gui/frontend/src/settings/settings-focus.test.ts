// @vitest-environment happy-dom
// The settings' buttons keep the focus while their call is answered, where a disabled button
// would drop it to the page; what a save answers reaches the screen.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge, type BridgeAnswer } from '../bridge/bridge';
import { SettingsScreen } from './SettingsScreen';

const DOC = {
  MainSettings: { TMDBAPI: '' },
  TorrentClients: { qb: { Type: 'qbit', QbitURL: 'http://127.0.0.1', QbitPort: 99999, QbitUser: 'admin', QbitPass: 'pw' } },
};

let root: HTMLElement;
// Each held call's answer, by method, until the test gives it.
let held: Record<string, (a: BridgeAnswer<unknown>) => void>;
const HELD = ['SaveConfig', 'GetConfig', 'GetDefaultConfig', 'ImportConfigFile'];
let holding = false;

beforeEach(() => {
  held = {};
  holding = false;
  root = document.createElement('div');
  document.body.appendChild(root);
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) => {
    if (holding && HELD.includes(method)) return new Promise((r) => (held[method] = r));
    if (method === 'GetConfig' || method === 'GetDefaultConfig') return Promise.resolve({ result: JSON.stringify(DOC) });
    if (method === 'ListSealedSettingFields' || method === 'CheckTorrentClientLogins') return Promise.resolve({ result: [] });
    // The window's file dialog chose a file whose import would clear a client.
    if (method === 'ImportConfig') return Promise.resolve({ result: { confirm: '/home/u/pomex.json', cleared: ['qbit'] } });
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));
const byTestid = (id: string) => root.querySelector<HTMLButtonElement>(`[data-testid="${id}"]`)!;
const focused = () => (document.activeElement as HTMLElement | null)?.dataset?.testid ?? document.activeElement?.tagName;
const busyOf = (b: HTMLButtonElement) => [b.getAttribute('aria-busy'), b.disabled];

/** The settings read, with something to save (the defaults loaded), every later call held. */
async function screen(mode: 'browser' | 'window' = 'browser') {
  holding = false;
  act(() => render(h(SettingsScreen, { mode, coreReason: null, focusN: 0, onSaved: () => undefined }), root));
  await settle();
  act(() => byTestid('settings-defaults').click());
  await settle();
  expect(byTestid('settings-save').disabled).toBe(false);
  holding = true;
}

/** Presses the button with the focus on it, as Enter does. */
function press(id: string) {
  const b = byTestid(id);
  b.focus();
  act(() => b.click());
  return b;
}

describe('the settings’ Save', () => {
  it('keeps the focus while it saves, then hands it to the notice that says it saved', async () => {
    await screen();
    const save = press('settings-save');
    expect([...busyOf(save), focused()]).toEqual(['true', false, 'settings-save']);
    act(() => save.click());
    expect(vi.mocked(bridge.answer).mock.calls.filter(([m]) => m === 'SaveConfig')).toHaveLength(1);

    await act(async () => held.SaveConfig({ result: undefined }));
    await settle();
    await act(async () => held.GetConfig({ result: JSON.stringify(DOC) }));
    await settle();
    // Nothing is left to save: Save can no longer be pressed, and the notice has the focus.
    expect([...busyOf(save), focused(), byTestid('settings-notice').textContent]).toEqual([null, true, 'settings-notice', 'Settings saved.']);
  });

  it('keeps the focus on Save when the save is refused', async () => {
    await screen();
    const save = press('settings-save');
    await act(async () => held.SaveConfig({ result: undefined, error: 'settings: the file is read-only' }));
    await settle();
    expect([...busyOf(save), focused()]).toEqual([null, false, 'settings-save']);
    expect(byTestid('settings-error')).not.toBeNull();
  });
});

describe('the settings’ other buttons', () => {
  it('keep the focus through their own reads', async () => {
    for (const [id, method] of [
      ['settings-revert', 'GetConfig'],
      ['settings-defaults', 'GetDefaultConfig'],
    ] as const) {
      await screen();
      const b = press(id);
      expect([id, ...busyOf(b), focused()]).toEqual([id, 'true', false, id]);
      // The others wait, disabled: there is one read at a time.
      expect([id, byTestid('settings-save').disabled]).toEqual([id, true]);
      await act(async () => held[method]({ result: JSON.stringify(DOC) }));
      await settle();
      expect([id, ...busyOf(b), focused()]).toEqual([id, null, false, id]);
      act(() => render(null, root));
    }
  });
});

describe('the settings’ question before an import', () => {
  it('gives the focus back to Import for a no, and keeps it there, Import busy, through the import a yes starts', async () => {
    await screen('window');
    press('settings-import');
    await settle();
    expect(focused()).toBe('settings-confirm-no');
    act(() => byTestid('settings-confirm-no').click());
    await settle();
    expect([byTestid('settings-confirm'), focused()]).toEqual([null, 'settings-import']);

    press('settings-import');
    await settle();
    act(() => byTestid('settings-confirm-yes').click());
    await settle();
    const importing = byTestid('settings-import');
    expect([byTestid('settings-confirm'), ...busyOf(importing), focused()]).toEqual([null, 'true', false, 'settings-import']);
    holding = false;
    await act(async () => held.ImportConfigFile({ result: { message: 'Imported /home/u/pomex.json' } }));
    await settle();
    expect([...busyOf(importing), focused(), byTestid('settings-notice').textContent?.startsWith('Imported')]).toEqual([null, false, 'settings-import', true]);
  });
});

describe('what a settings save answers', () => {
  const MOVED = 'The password in the address of torrent client qb was taken out of it: it is kept sealed';

  it('says what it changed of what was typed beside the word that it saved', async () => {
    for (const [notes, shown] of [
      [[MOVED], `Settings saved.\n${MOVED}`],
      [undefined, 'Settings saved.'],
    ] as const) {
      await screen();
      press('settings-save');
      await act(async () => held.SaveConfig({ result: { seq: 1, changed: true, notes } }));
      await settle();
      await act(async () => held.GetConfig({ result: JSON.stringify(DOC) }));
      await settle();
      expect(byTestid('settings-notice').textContent).toBe(shown);
      act(() => render(null, root));
    }
  });

  it('shows the stored address as soon as the save answers', async () => {
    await screen();
    act(() => root.querySelector<HTMLElement>('[data-testid="settings-section-TorrentClients"] summary')!.click());
    act(() => root.querySelector<HTMLElement>('[data-testid="settings-entry-TorrentClients-qb"] summary')!.click());
    const address = () => root.querySelector<HTMLInputElement>('[data-testid="setting-TorrentClients-qb-QbitURL"]');
    expect(address()?.value).toBe('http://127.0.0.1');
    const typed = 'http://admin:Zq1#Hid/den?Pw@x@127.0.0.1:8080';
    address()!.value = typed;
    act(() => {
      address()!.dispatchEvent(new Event('input', { bubbles: true }));
    });
    press('settings-save');
    await act(async () => held.SaveConfig({ result: { seq: 1, changed: true, notes: [MOVED] } }));
    await settle();
    // Saved, and the stored copy not yet read: the screen does not read saved over what was typed.
    expect([address()?.value, byTestid('settings-notice')]).toEqual([typed, null]);
    const stored = { ...DOC, TorrentClients: { qb: { ...DOC.TorrentClients.qb, QbitURL: 'http://127.0.0.1:8080' } } };
    await act(async () => held.GetConfig({ result: JSON.stringify(stored) }));
    await settle();
    expect([address()?.value, byTestid('settings-notice')?.textContent]).toEqual(['http://127.0.0.1:8080', `Settings saved.\n${MOVED}`]);
  });

  it('marks a port out of range at its field', async () => {
    await screen();
    press('settings-save');
    await act(async () => held.SaveConfig({ result: undefined, error: 'gui: config: torrent_clients.qb.qbit_port must be between 1 and 65535' }));
    await settle();
    expect(root.querySelector('[aria-invalid="true"]')?.getAttribute('data-testid') ?? '').toMatch(/QbitPort/);
    expect(byTestid('setting-invalid').textContent).toContain('must be between 1 and 65535');
  });
});
