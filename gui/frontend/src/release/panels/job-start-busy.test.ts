// @vitest-environment happy-dom
// A job started from a panel keeps its button busy from the press until its first snapshot is
// read: a second press in between would start a second job, and a reader of the button would
// take the job for ended before it began.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { DvdMenuPanel } from './DvdMenuPanel';
import { DupePanel } from './DupePanel';
import { fakeShared } from '../state/release-shared.fake';

const PATH = '/r/Film.2021.DVD';
const root = drawingRoot();
let starts: string[] = [];
let releaseSnapshot: ((snap: unknown) => void) | null = null;

beforeEach(() => {
  starts = [];
  releaseSnapshot = null;
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) => {
    if (method === 'StartDVDMenuCapture' || method === 'StartDupeCheck') {
      starts.push(method);
      return Promise.resolve({ result: `job-${starts.length}` });
    }
    // The first snapshot of the job is late: it comes when the test lets it.
    if (method === 'GetDVDMenuCaptureSnapshot' || method === 'GetDupeCheckSnapshot')
      return new Promise((resolve) => {
        releaseSnapshot = (snap) => resolve({ result: snap });
      });
    return Promise.resolve({ result: null });
  }) as unknown as typeof bridge.answer);
});

const busy = (testid: string) => root().querySelector(`[data-testid="${testid}"]`)?.getAttribute('aria-busy');

describe('a job started from a panel', () => {
  it.each([
    { name: 'the DVD menu capture', panel: DvdMenuPanel, button: 'menus-capture', ended: { jobID: 'job-1', status: 'completed' } },
    { name: 'the duplicate check', panel: DupePanel, button: 'dupes-run', ended: { jobId: 'job-1', status: 'completed', results: [], completedCount: 1, totalCount: 1 } },
  ])('$name stays busy until its first snapshot, then reads it', async ({ panel, button, ended }) => {
    const shared = fakeShared(PATH, ['AITHER']);
    act(() => render(h(panel, { shared }), root()));
    await settle();
    const press = root().querySelector<HTMLButtonElement>(`[data-testid="${button}"]`)!;
    await act(async () => press.click());
    await settle();
    expect(starts).toHaveLength(1);
    expect(busy(button)).toBe('true');
    await act(async () => root().querySelector<HTMLButtonElement>(`[data-testid="${button}"]`)!.click());
    await settle();
    expect(starts).toHaveLength(1);
    await act(async () => releaseSnapshot?.(ended));
    await settle();
    expect(busy(button)).not.toBe('true');
  });
});
