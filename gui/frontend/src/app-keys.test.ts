import { describe, expect, it } from 'vitest';
import { screenKeyIndex } from './App';

const key = (code: string, mods: Partial<Record<'altKey' | 'shiftKey' | 'ctrlKey' | 'metaKey', boolean>> = {}) => ({ code, altKey: false, shiftKey: false, ctrlKey: false, metaKey: false, ...mods });

describe('the screen keys', () => {
  it.each([
    ['Alt+2 opens the second screen', key('Digit2', { altKey: true }), 1],
    ['whatever character the layout gives the key', key('Digit4', { altKey: true }), 3],
    // Alt+Shift+digit is the release screen's step key, as the steps' titles say.
    ['not with Shift', key('Digit2', { altKey: true, shiftKey: true }), null],
    ['not without Alt', key('Digit2'), null],
    ['not with Ctrl', key('Digit2', { altKey: true, ctrlKey: true }), null],
    ['not the number pad', key('Numpad2', { altKey: true }), null],
  ])('%s', (_, e, screen) => {
    expect(screenKeyIndex(e)).toBe(screen);
  });
});
