import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// WCAG 2 contrast of two #rrggbb colours.
function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const css = readFileSync(new URL('./styles.css', import.meta.url), 'utf8');

/** The variables of the light set (the first :root) and of the dark set. */
function colourSets(): Array<Record<string, string>> {
  const dark = css.indexOf('prefers-color-scheme: dark');
  return [css.slice(0, dark), css.slice(dark, css.indexOf('}', css.indexOf('}', dark) + 1))].map((part) =>
    Object.fromEntries([...part.matchAll(/--([a-z0-9-]+):\s*(#[0-9a-f]{6})\b/gi)].map((m) => [m[1], m[2].toLowerCase()])),
  );
}

describe('the style sheet', () => {
  it('gives control borders 3:1 against every surface, in both colour sets', () => {
    for (const set of colourSets()) {
      expect(set['control-line']).toMatch(/^#/);
      for (const surface of ['bg', 'surface', 'surface-2']) expect([surface, contrast(set['control-line'], set[surface]) >= 3]).toEqual([surface, true]);
    }
  });

  it('gives placeholders 4.5:1 against the fields, in both colour sets', () => {
    for (const set of colourSets()) for (const surface of ['surface', 'surface-2']) expect([surface, contrast(set.placeholder, set[surface]) >= 4.5]).toEqual([surface, true]);
    expect(css).toMatch(/::placeholder \{[^}]*color: var\(--placeholder\)/);
  });

  it('draws folds with the control border, not the faint line', () => {
    expect(css).toMatch(/\ndetails \{[^}]*border: 1px solid var\(--control-line\)/);
  });

  it('stacks table cells and wraps step status lines on narrow screens', () => {
    const narrow = css.slice(css.indexOf('@media (max-width: 640px)'));
    expect(narrow).toMatch(/table\.list td, table\.list th \{[^}]*display: block/);
    // A step's status line wraps there instead of cutting its reason off.
    expect(narrow).toMatch(/\.status-line \.text \{[^}]*white-space: normal/);
    expect(narrow).toMatch(/\.status-line \{[^}]*flex-wrap: wrap/);
  });

  it('draws inputs and buttons with the control border', () => {
    expect(css).toMatch(/input:not\(\[type='checkbox'\]\)[^{]*\{[^}]*border: 1px solid var\(--control-line\)/);
    expect(css).toMatch(/\nbutton \{[^}]*border: 1px solid var\(--control-line\)/);
  });

  it('draws every step state in its own colour at 4.5:1 on each place it shows, in both colour sets', () => {
    // A state's text colour, and the backgrounds it is drawn on: its status line, the rail (the
    // chosen step sits on the soft accent), the surfaces.
    const states: Array<[string, string]> = [
      ['running', 'accent-strong'],
      ['done', 'ok'],
      ['warned', 'warn'],
      ['failed', 'bad'],
      ['idle', 'muted'],
    ];
    const soft: Record<string, string> = { running: 'accent-soft', done: 'ok-soft', warned: 'warn-soft', failed: 'bad-soft', idle: 'surface-2' };
    for (const set of colourSets()) {
      for (const [state, colour] of states) {
        for (const bg of [soft[state], 'accent-soft', 'surface', 'surface-2']) {
          expect([state, bg, contrast(set[colour], set[bg]) >= 4.5]).toEqual([state, bg, true]);
        }
      }
      // An uploaded-with-warnings step is neither the done nor the failed colour.
      expect(new Set([set.ok, set.warn, set.bad]).size).toBe(3);
    }
    for (const [state, colour] of states) {
      if (state === 'idle') continue;
      expect(css).toContain(`.state-chip[data-state='${state}'] { color: var(--${colour}); }`);
      expect(css).toContain(`.steps [data-state='${state}'] .state { color: var(--${colour}); }`);
    }
    expect(css).toContain(".status-line[data-state='warned'] { background: var(--warn-soft); }");
  });
});
