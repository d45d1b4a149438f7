// @vitest-environment happy-dom
// Opening Description on cards the program says stand reads them back: it builds nothing, and
// asks nothing that runs or stores a step.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { DescriptionsPanel } from './DescriptionsPanel';
import { fakeGroup, fakeShared } from '../state/release-shared.fake';
import type { ReleaseShared } from '../state/release-shared';
import type { ReleaseSteps } from '../../bridge/types';

const PATH = '/r/Film.2021.1080p.WEB-DL-GRP.mkv';

const group = fakeGroup(['AITHER', 'LDU']);

let root: HTMLElement;
let calls: string[];
let reports: string[];
let readAnswer: { result?: unknown; error?: string };

function stepsSaying(state: string): ReleaseSteps {
  return {
    SourcePath: PATH,
    Disc: '',
    Revision: 3,
    Steps: [{ Step: 'description', State: state, Note: 'Built for AITHER, LDU' }],
    Blocked: null,
    Dupes: null,
    UploadRunning: null,
  } as unknown as ReleaseSteps;
}

function shared(state: string): ReleaseShared {
  const s = fakeShared(PATH, ['AITHER', 'LDU']);
  return { ...s, steps: stepsSaying(state), stepsFor: 'AITHER,LDU', shownStep: 'description', report: (step: string, st: string) => void reports.push(`${step} ${st}`) } as ReleaseShared;
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
  calls = [];
  reports = [];
  readAnswer = { result: { SourcePath: PATH, Groups: [group], UnusedEdits: [], DroppedEdits: [] } };
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
    calls.push(method);
    if (method === 'ReadDescriptionBuilder') return Promise.resolve(readAnswer);
    if (method === 'FetchDescriptionBuilder') return Promise.resolve({ result: { SourcePath: PATH, Groups: [group] } });
    if (method === 'RenderDescription') return Promise.resolve({ result: String(args[0]) });
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));
const cards = () => root.querySelectorAll('[data-testid="desc-group"]').length;
// The calls that run or store a step.
const stepCalls = () => calls.filter((m) => ['FetchDescriptionBuilder', 'SaveDescriptionOverride', 'FetchPreparation'].includes(m));

describe('opening Description', () => {
  it('reads back the cards that stand, and runs no step', async () => {
    act(() => render(h(DescriptionsPanel, { shared: shared('done') }), root));
    await settle();
    expect(calls.filter((m) => m === 'ReadDescriptionBuilder')).toHaveLength(1);
    expect(stepCalls()).toEqual([]);
    expect(reports).toEqual([]);
    expect(cards()).toBe(1);
  });

  it('reads nothing while the program says the descriptions do not stand', async () => {
    for (const state of ['idle', 'stale', 'failed']) {
      calls = [];
      act(() => render(h(DescriptionsPanel, { shared: shared(state) }), root));
      await settle();
      expect(calls.filter((m) => m.includes('Description'))).toEqual([]);
      act(() => render(null, root));
    }
  });

  it('shows a read that failed, without building or reporting a step', async () => {
    readAnswer = { error: 'app not initialized' };
    act(() => render(h(DescriptionsPanel, { shared: shared('done') }), root));
    await settle();
    expect(stepCalls()).toEqual([]);
    expect(reports).toEqual([]);
    expect(cards()).toBe(0);
    expect(root.textContent).toMatch(/app not initialized/i);
  });

  it('builds when asked, through the step', async () => {
    act(() => render(h(DescriptionsPanel, { shared: shared('idle') }), root));
    await settle();
    act(() => root.querySelector<HTMLElement>('[data-testid="desc-build"]')!.click());
    await settle();
    expect(stepCalls()).toEqual(['FetchDescriptionBuilder']);
    expect(reports[0]).toBe('description running');
  });
});
