import { describe, expect, it } from 'vitest';
import { onSettingsApplied, settingsAnswered, SETTINGS_APPLIED_EVENT } from './settings-applied';
import type { SettingsApplied } from './types';

/** An event source a test sends into. */
function events() {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  return {
    on(name: string, fn: (p: unknown) => void) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)!.add(fn);
      return () => listeners.get(name)!.delete(fn);
    },
    send(name: string, payload: unknown) {
      for (const fn of [...(listeners.get(name) ?? [])]) fn(payload);
    },
  };
}

describe('what a settings save applied', () => {
  it('reaches the page from the answer when the event never comes', () => {
    const src = events();
    const got: SettingsApplied[] = [];
    const off = onSettingsApplied((a) => got.push(a), src);
    settingsAnswered({ seq: 1, changed: true, rerun: ['metadata'] });
    expect(got.map((a) => a.seq)).toEqual([1]);
    off();
  });

  it('acts once on a save heard as the answer and as the event, in either order', () => {
    const src = events();
    const got: number[] = [];
    const off = onSettingsApplied((a) => got.push(a.seq ?? -1), src);
    settingsAnswered({ seq: 4 });
    src.send(SETTINGS_APPLIED_EVENT, { seq: 4 });
    src.send(SETTINGS_APPLIED_EVENT, { seq: 5 });
    settingsAnswered({ seq: 5 });
    // Another page's save: the event alone.
    src.send(SETTINGS_APPLIED_EVENT, { seq: 6 });
    expect(got).toEqual([4, 5, 6]);
    off();
  });

  it('takes nothing that is no answer, and nothing once it stopped listening', () => {
    const src = events();
    const got: SettingsApplied[] = [];
    const off = onSettingsApplied((a) => got.push(a), src);
    settingsAnswered(undefined);
    settingsAnswered(null);
    src.send(SETTINGS_APPLIED_EVENT, 'not json');
    src.send(SETTINGS_APPLIED_EVENT, null);
    expect(got).toEqual([]);
    off();
    settingsAnswered({ seq: 9 });
    src.send(SETTINGS_APPLIED_EVENT, { seq: 10 });
    expect(got).toEqual([]);
  });

  it('gives each listener its own count, so every screen acts on the save', () => {
    const src = events();
    const a: number[] = [];
    const b: number[] = [];
    const offA = onSettingsApplied((x) => a.push(x.seq ?? -1), src);
    const offB = onSettingsApplied((x) => b.push(x.seq ?? -1), src);
    settingsAnswered({ seq: 2 });
    src.send(SETTINGS_APPLIED_EVENT, { seq: 2 });
    expect([a, b]).toEqual([[2], [2]]);
    offA();
    offB();
  });
});
