// @vitest-environment happy-dom
// Edit opens the editor with the keyboard in it; Cancel, Escape and a save give it back to Edit,
// so that a second Enter neither closes what the first opened nor falls to the page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { GroupEditor } from './DescriptionsPanel';
import { fakeGroup, fakeShared } from '../state/release-shared.fake';

const PATH = '/r/Film.2021.1080p.WEB-DL-GRP.mkv';

const group = fakeGroup(['AITHER']);

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
    if (method === 'RenderDescription') return Promise.resolve({ result: String(args[0]) });
    if (method === 'SaveDescriptionOverride') return Promise.resolve({ result: { ...group, HasOverride: true, Description: String(args[2]) } });
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
  act(() => render(h(GroupEditor, { group, shared: fakeShared(PATH, ['AITHER']), images: new Map(), onSaved: () => undefined }), root));
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));
const byTestid = (id: string) => root.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const focused = () => (document.activeElement as HTMLElement | null)?.dataset?.testid ?? document.activeElement?.tagName;

async function openEditor() {
  byTestid('desc-edit')!.focus();
  act(() => byTestid('desc-edit')!.click());
  await settle();
  expect(focused()).toBe('desc-editor');
}

describe('the description editor and the keyboard', () => {
  it('closes by Cancel, Escape or a save with the keyboard back on Edit', async () => {
    const closers: Array<[string, () => void]> = [
      ['Cancel', () => byTestid('desc-cancel')!.click()],
      ['Escape', () => byTestid('desc-editor')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
      ['Save', () => byTestid('desc-save')!.click()],
    ];
    for (const [name, close] of closers) {
      await openEditor();
      act(close);
      await settle();
      expect(byTestid('desc-editor'), name).toBeNull();
      expect(focused(), name).toBe('desc-edit');
    }
  });

  it('leaves the keyboard where the user put it while a save was answered', async () => {
    await openEditor();
    const elsewhere = document.createElement('button');
    document.body.appendChild(elsewhere);
    act(() => byTestid('desc-save')!.click());
    elsewhere.focus();
    await settle();
    expect(byTestid('desc-editor')).toBeNull();
    expect(document.activeElement).toBe(elsewhere);
    elsewhere.remove();
  });
});
