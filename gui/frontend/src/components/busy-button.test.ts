// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render, type ComponentChildren } from 'preact';
import { act } from 'preact/test-utils';
import { BusyButton, ConfirmDialog, focusOpenedStep, LeavingButton, StatusLine } from './components';
import type { StepInfo } from '../release/state/steps';

const INFO: StepInfo = { state: 'idle', note: '' };

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

/** A step as the release screen draws it: Next, the status line, then the panels. */
function step(children: ComponentChildren) {
  return h('section', { role: 'tabpanel' }, [
    h('button', { type: 'button', 'data-testid': 'next' }, 'Next'),
    h(StatusLine, { step: 'metadata', info: INFO }),
    children,
  ]);
}

function draw(vnode: ComponentChildren) {
  act(() => render(vnode, root));
}

const byTestid = (id: string) => root.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
const focused = () => (document.activeElement as HTMLElement | null)?.dataset?.testid ?? document.activeElement?.tagName;

describe('a busy button', () => {
  it('keeps the focus while it works, says it is busy and ignores presses', () => {
    const pressed = vi.fn();
    const button = (busy: boolean) => step(h(BusyButton, { main: true, busy, testid: 'run', onClick: pressed, children: 'Preview' }));
    draw(button(false));
    byTestid('run').focus();
    byTestid('run').click();
    expect(pressed).toHaveBeenCalledTimes(1);

    draw(button(true));
    const run = byTestid('run') as HTMLButtonElement;
    expect([run.disabled, run.getAttribute('aria-disabled'), run.getAttribute('aria-busy')]).toEqual([false, 'true', 'true']);
    expect(focused()).toBe('run');
    run.click();
    expect(pressed).toHaveBeenCalledTimes(1);

    // The work over, the step's status line has the focus: one Shift+Tab after Next.
    draw(button(false));
    expect([run.hasAttribute('aria-disabled'), run.hasAttribute('aria-busy')]).toEqual([false, false]);
    expect(focused()).toBe('step-status-metadata');
  });

  it('is disabled only when there is nothing to do, busy or not', () => {
    const cases: Array<{ busy: boolean; disabled: boolean; want: [boolean, string | null] }> = [
      { busy: false, disabled: true, want: [true, null] },
      { busy: true, disabled: true, want: [false, 'true'] },
      { busy: false, disabled: false, want: [false, null] },
    ];
    for (const c of cases) {
      draw(h(BusyButton, { busy: c.busy, disabled: c.disabled, testid: 'b', onClick: () => undefined, children: 'B' }));
      const b = byTestid('b') as HTMLButtonElement;
      expect([c, b.disabled, b.getAttribute('aria-disabled')]).toEqual([c, ...c.want]);
    }
  });

  it('leaves the focus on a button that is not the step’s action, unless it can no longer be pressed', () => {
    const button = (busy: boolean, disabled = false) => step(h(BusyButton, { busy, disabled, testid: 'reload', onClick: () => undefined, children: 'Reload' }));
    draw(button(false));
    byTestid('reload').focus();
    byTestid('reload').click();
    draw(button(true));
    draw(button(false));
    expect(focused()).toBe('reload');

    byTestid('reload').click();
    draw(button(true));
    draw(button(false, true));
    expect(focused()).toBe('step-status-metadata');
  });

  it('leaves the focus where the user put it while the work ran', () => {
    const page = (busy: boolean) => step([h(BusyButton, { main: true, busy, testid: 'run', onClick: () => undefined, children: 'Run' }), h('input', { 'data-testid': 'elsewhere' })]);
    draw(page(false));
    byTestid('run').focus();
    byTestid('run').click();
    draw(page(true));
    byTestid('elsewhere').focus();
    draw(page(false));
    expect(focused()).toBe('elsewhere');
  });

  it('moves no focus for work that began while the focus was elsewhere', () => {
    const page = (busy: boolean) => step([h(BusyButton, { main: true, busy, testid: 'run', onClick: () => undefined, children: 'Run' }), h('input', { 'data-testid': 'elsewhere' })]);
    draw(page(false));
    byTestid('run').click();
    byTestid('elsewhere').focus();
    draw(page(true));
    draw(page(false));
    expect(focused()).toBe('elsewhere');
  });

  it('keeps the focus on itself through work it did not start, such as its panel loading', () => {
    const page = (busy: boolean) => step(h(BusyButton, { main: true, busy, testid: 'run', onClick: () => undefined, children: 'Run' }));
    draw(page(false));
    byTestid('run').focus();
    draw(page(true));
    expect(focused()).toBe('run');
    draw(page(false));
    expect(focused()).toBe('run');
  });

  it('counts the call a press made as work until it is answered, so a second press starts nothing', async () => {
    let answer = () => {};
    const pressed = vi.fn(() => new Promise<void>((r) => (answer = r)));
    draw(step(h(BusyButton, { main: true, busy: false, testid: 'check', onClick: pressed, children: 'Check' })));
    const check = byTestid('check');
    check.focus();
    act(() => check.click());
    expect([check.getAttribute('aria-busy'), focused()]).toEqual(['true', 'check']);
    act(() => check.click());
    expect(pressed).toHaveBeenCalledTimes(1);
    // A job that ended before the page saw it run: its start answered is the end of the work.
    await act(async () => answer());
    expect([check.hasAttribute('aria-busy'), focused()]).toEqual([false, 'step-status-metadata']);
  });

  it('hands its element to the caller’s ref', () => {
    const ref = { current: null as HTMLButtonElement | null };
    draw(h(BusyButton, { busy: false, testid: 'b', buttonRef: ref, onClick: () => undefined, children: 'B' }));
    expect(ref.current).toBe(byTestid('b'));
  });
});

describe('a button its own press takes off the page', () => {
  const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));

  it('hands the focus to the step’s status line, and moves nothing when it did not have the focus', () => {
    const kinds = [
      ['busy', (shown: boolean) => (shown ? h(BusyButton, { busy: false, testid: 'b', onClick: () => undefined, children: 'Hand again' }) : null)],
      ['plain', (shown: boolean) => (shown ? h(LeavingButton, { 'data-testid': 'b', children: 'Cancel' }) : null)],
    ] as const;
    for (const [kind, button] of kinds) {
      const page = (shown: boolean) => step([h('input', { 'data-testid': 'field' }), button(shown)]);
      draw(page(true));
      byTestid('b').focus();
      draw(page(false));
      expect([kind, focused()]).toEqual([kind, 'step-status-metadata']);

      draw(page(true));
      byTestid('field').focus();
      draw(page(false));
      expect([kind, focused()]).toEqual([kind, 'field']);
      draw(null);
    }
  });

  it('keeps its place through renders while it stays', () => {
    const page = (label: string) => step(h(LeavingButton, { 'data-testid': 'b', children: label }));
    draw(page('Cancel'));
    byTestid('b').focus();
    draw(page('Cancel now'));
    expect(focused()).toBe('b');
  });

  it('after a yes that removed the button that asked, the focus is on the step’s status line', async () => {
    const page = (asking: boolean, row: boolean) =>
      step([
        row ? h(LeavingButton, { 'data-testid': 'delete', children: 'Delete' }) : null,
        asking ? h(ConfirmDialog, { label: 'delete', yes: 'Delete', yesTestid: 'yes', onYes: () => undefined, onNo: () => undefined, children: 'Delete it?' }) : null,
      ]);
    draw(page(false, true));
    byTestid('delete').focus();
    draw(page(true, true));
    expect(focused()).toBe('BUTTON');
    // The dialog closes; the deletion is answered before the focus goes back, and takes the row.
    draw(page(false, true));
    draw(page(false, false));
    await settle();
    expect(focused()).toBe('step-status-metadata');
  });
});

describe('Next', () => {
  const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));

  /**
   * Two steps' panels, the second shown; `ready` says whether its action can be pressed yet, and
   * `loading` that it waits on its panel's own work.
   */
  const screen = (ready: boolean, loading = false) =>
    step([
      h('div', { hidden: true }, h(BusyButton, { main: true, busy: false, testid: 'hidden-run', onClick: () => undefined, children: 'Other' })),
      h('div', {}, [h('input', { 'data-testid': 'field' }), h(BusyButton, { main: true, busy: loading, disabled: !ready, testid: 'run', onClick: () => undefined, children: 'Run' })]),
    ]);

  it('takes the focus off itself at once, then to the shown step’s action', async () => {
    draw(screen(true));
    byTestid('next').focus();
    focusOpenedStep(byTestid('next'));
    // A second Enter at once lands on the status line, which does nothing.
    expect(focused()).toBe('step-status-metadata');
    await settle();
    expect(focused()).toBe('run');
  });

  it('waits on the status line for an action that cannot be pressed yet, and gives it the focus once it can', async () => {
    for (const [before, name] of [
      [() => screen(false), 'disabled'],
      [() => screen(true, true), 'busy'],
    ] as const) {
      draw(before());
      focusOpenedStep(byTestid('next'));
      await settle();
      expect([name, focused()]).toEqual([name, 'step-status-metadata']);
      draw(screen(true));
      await settle();
      expect([name, focused()]).toEqual([name, 'run']);
      byTestid('next').focus();
    }
  });

  it('moves nothing once the user has put the focus elsewhere', async () => {
    draw(screen(false));
    focusOpenedStep(byTestid('next'));
    await settle();
    byTestid('field').focus();
    draw(screen(true));
    await settle();
    expect(focused()).toBe('field');
  });
});
