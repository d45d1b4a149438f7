// @vitest-environment happy-dom
// Retry starts a new job, which takes the Retry button away: the focus must not fall to the page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge, type BridgeAnswer } from '../../bridge/bridge';
import { StatusLine } from '../../components/components';
import { rememberJob, type UploadSnapshot, type UploadTrackerState } from '../../bridge/jobs';
import { fakeShared } from '../state/release-shared.fake';
import { UploadPanel } from './UploadPanel';

const PATH = '/r/Film.2021.1080p.WEB-DL-GRP.mkv';
const TRACKERS = ['LST'];

function row(status: string, sentUnanswered: boolean): UploadTrackerState {
  return { tracker: 'LST', status, task: 'upload', taskStatus: status, message: 'site said no', completedPieces: 0, totalPieces: 0, percent: 0, hashRateMiB: 0, uploadedCount: 0, sentUnanswered };
}

function job(jobID: string, status: string, rows: UploadTrackerState[]): UploadSnapshot {
  return { jobID, status, currentTask: 'upload', currentMessage: '', currentPercent: 0, trackers: rows, failedTrackers: status === 'running' ? [] : ['LST'], uploadedCount: 0, error: '' };
}

let root: HTMLElement;
// The retry's answer, held until the test gives it.
let answerRetry: (a: BridgeAnswer<string>) => void;
let snapshots: Record<string, UploadSnapshot>;

beforeEach(() => {
  localStorage.clear();
  root = document.createElement('div');
  document.body.appendChild(root);
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
    if (method === 'GetTrackerUploadSnapshot') {
      const snap = snapshots[String(args[0])];
      return Promise.resolve(snap ? { result: snap } : { result: undefined, error: 'no such job' });
    }
    if (method === 'RetryFailedTrackerUpload') return new Promise((r) => (answerRetry = r));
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
const focused = () => (document.activeElement as HTMLElement | null)?.dataset?.testid ?? document.activeElement?.tagName;

/** The upload step as the release screen draws it, its last job ended with LST failed. */
async function ended(sentUnanswered: boolean) {
  snapshots = { 'job-1': job('job-1', 'completed_with_errors', [row('failed', sentUnanswered)]), 'job-2': job('job-2', 'running', [row('running', false)]) };
  rememberJob('upload', PATH, TRACKERS, 'job-1');
  act(() =>
    render(
      h('section', { role: 'tabpanel' }, [h(StatusLine, { step: 'upload', info: { state: 'failed', note: '' } }), h(UploadPanel, { shared: fakeShared(PATH, TRACKERS) })]),
      root,
    ),
  );
  for (let i = 0; i < 20 && !byTestid('upload-retry'); i++) await settle();
  const retry = byTestid('upload-retry');
  expect(retry?.textContent).toBe('Retry LST');
  return retry!;
}

describe('the upload’s Retry', () => {
  it('keeps the focus while its call is answered, then hands it to the step’s status line', async () => {
    const retry = await ended(false);
    retry.focus();
    act(() => retry.click());
    // Busy, not gone nor disabled: the focus stays, and a second press starts nothing.
    expect([retry.getAttribute('aria-busy'), (retry as HTMLButtonElement).disabled, focused()]).toEqual(['true', false, 'upload-retry']);
    act(() => retry.click());
    expect(vi.mocked(bridge.answer).mock.calls.filter(([m]) => m === 'RetryFailedTrackerUpload')).toHaveLength(1);

    await act(async () => answerRetry({ result: 'job-2' }));
    await settle();
    expect([byTestid('upload-retry'), focused()]).toEqual([null, 'step-status-upload']);
  });

  it('stays on Retry when the retry is refused, and says so', async () => {
    const retry = await ended(false);
    retry.focus();
    act(() => retry.click());
    await act(async () => answerRetry({ result: undefined, error: 'the job is gone' }));
    await settle();
    expect([retry.isConnected, retry.hasAttribute('aria-busy'), focused()]).toEqual([true, false, 'upload-retry']);
    expect(byTestid('upload-error')?.textContent).toBe('The job is gone');
  });

  it('after the confirmation, is back on Retry for a no and on the status line for a yes', async () => {
    const retry = await ended(true);
    retry.focus();
    act(() => retry.click());
    expect(focused()).toBe('upload-retry-cancel');
    act(() => byTestid('upload-retry-cancel')!.click());
    await settle();
    expect([byTestid('upload-retry-confirmation'), focused()]).toEqual([null, 'upload-retry']);

    act(() => retry.click());
    act(() => byTestid('upload-retry-confirm')!.click());
    // Whether the answer comes before or after the dialog has gone, the focus is on the status line.
    expect(focused()).toBe('step-status-upload');
    await act(async () => answerRetry({ result: 'job-2' }));
    await settle();
    expect([byTestid('upload-retry'), byTestid('upload-retry-confirmation'), focused()]).toEqual([null, null, 'step-status-upload']);
  });
});
