import { describe, expect, it } from 'vitest';
import { rememberedJob, rememberJob } from '../../bridge/jobs';
import { findReleaseJob, findRunningReleaseJobs } from './release-jobs';

describe('finding a release job again', () => {
  const store = () => {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
  };

  it('answers the kept job while the program has it, and forgets one it does not know', async () => {
    const s = store();
    const asked: string[] = [];
    const read = async (id: string) => {
      asked.push(id);
      return id === 'u1' ? { result: { jobID: 'u1', status: 'running' } as unknown } : { result: undefined, error: 'upload job not found' };
    };
    expect(await findReleaseJob('upload', '/r', ['BLU'], read, s)).toBeNull();
    expect(asked).toEqual([]);
    rememberJob('upload', '/r', ['BLU'], 'u1', s);
    expect(await findReleaseJob('upload', '/r', ['blu'], read, s)).toBe('u1');
    // Other trackers chosen: the job is not theirs, and the program is not asked.
    expect(await findReleaseJob('upload', '/r', ['LDU'], read, s)).toBeNull();
    expect(await findReleaseJob('upload', '/r', ['BLU', 'LDU'], read, s)).toBeNull();
    // The program was restarted: its jobs are gone.
    rememberJob('upload', '/r', ['BLU'], 'u9', s);
    expect(await findReleaseJob('upload', '/r', ['BLU'], read, s)).toBeNull();
    expect(rememberedJob('upload', '/r', ['BLU'], s)).toBeNull();
    expect(asked).toEqual(['u1', 'u9']);
  });

  it('finds the running upload of other trackers that shares one with the chosen ones', async () => {
    const s = store();
    const status: Record<string, string> = { both: 'running', blu: 'running', old: 'completed' };
    const asked: string[] = [];
    const read = async (id: string) => {
      asked.push(id);
      return status[id] ? { result: { jobID: id, status: status[id] } as unknown } : { result: undefined, error: 'upload job not found' };
    };
    rememberJob('upload', '/r', ['AITHER', 'LDU'], 'both', s);
    rememberJob('upload', '/r', ['BLU'], 'blu', s);
    rememberJob('upload', '/r', ['aither'], 'old', s);
    rememberJob('upload', '/r', ['LDU', 'LST'], 'gone', s);
    rememberJob('upload', '/other', ['AITHER'], 'elsewhere', s);
    // AITHER alone: the job of AITHER and LDU runs it; the one of exactly AITHER is the panel's own.
    expect(await findRunningReleaseJobs('upload', '/r', ['aither'], read, s)).toEqual([{ id: 'both', trackers: ['AITHER', 'LDU'] }]);
    expect(asked).toEqual(['both']);
    // LDU: the restarted program no longer has one of its jobs, which is forgotten.
    expect(await findRunningReleaseJobs('upload', '/r', ['LDU'], read, s)).toEqual([{ id: 'both', trackers: ['AITHER', 'LDU'] }]);
    expect(rememberedJob('upload', '/r', ['LDU', 'LST'], s)).toBeNull();
    // Nothing shared, or a job that has ended: none.
    expect(await findRunningReleaseJobs('upload', '/r', ['HDB'], read, s)).toEqual([]);
    status.both = 'completed_with_errors';
    expect(await findRunningReleaseJobs('upload', '/r', ['AITHER', 'BLU'], read, s)).toEqual([{ id: 'blu', trackers: ['BLU'] }]);
    expect(rememberedJob('upload', '/r', ['AITHER', 'LDU'], s)).toBe('both');
  });

  it('finds a menu capture whatever the trackers', async () => {
    const s = store();
    const read = async (id: string) => ({ result: { jobID: id, status: 'completed' } as unknown });
    rememberJob('menus', '/r', [], 'm1', s);
    expect(await findReleaseJob('menus', '/r', ['BLU'], read, s)).toBe('m1');
    expect(await findReleaseJob('menus', '/r', [], read, s)).toBe('m1');
  });

  it('forgets a job the program answers an error for, even with an empty snapshot beside it', async () => {
    const s = store();
    rememberJob('dupes', '/r', ['BLU'], 'd1', s);
    const empty = { jobID: '', sourcePath: '', status: '', trackers: null, completedCount: 0, totalCount: 0, error: '', startedAt: '', finishedAt: '' };
    expect(await findReleaseJob('dupes', '/r', ['BLU'], async () => ({ result: empty as unknown, error: 'dupe job not found' }), s)).toBeNull();
    expect(rememberedJob('dupes', '/r', ['BLU'], s)).toBeNull();
  });
});
