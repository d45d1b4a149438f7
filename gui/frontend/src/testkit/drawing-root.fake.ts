// A page element that a test draws a component into: made before each test, and emptied and
// removed after it with the bridge's mocks restored, so no test sees another's drawing.
import { afterEach, beforeEach, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';

export function drawingRoot(): () => HTMLElement {
  let root: HTMLElement | null = null;
  beforeEach(() => {
    root = document.createElement('div');
    document.body.appendChild(root);
  });
  afterEach(() => {
    const drawn = root!;
    act(() => render(null, drawn));
    drawn.remove();
    vi.restoreAllMocks();
  });
  return () => root!;
}

/** Lets the calls a drawing started answer, and the drawing follow. */
export const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));
