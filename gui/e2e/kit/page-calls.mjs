// Bridge answers given to the page in place of the program's, for the cases that need a job or a
// tracker state the program would only reach against real sites (a site that took an upload
// whose client then refused it, a search that found the release). Every call not named goes to
// the program as usual.

/** A preview of a release's metadata as the program answers it, with nothing found but the name. */
export function metadataPreview(path, releaseName) {
  return {
    SourcePath: path,
    TrackerName: '',
    ReleaseName: releaseName,
    Warnings: null,
    SideLookupWarnings: null,
    ExternalIDs: null,
    ExternalIDInfo: null,
    ExternalPreview: null,
    Bluray: null,
    TrackerData: null,
    TrackerRuleFailures: null,
  };
}

/**
 * Answers the named methods in the page: `answers[method](...args)` gives the result (a
 * `CallError` for a failure). Every call answered is recorded in `seen` with its arguments.
 */
export async function answerCalls(page, answers, seen = []) {
  await page.route('**/bridge/call/*', async (route) => {
    const method = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop() ?? '');
    const answer = answers[method];
    // Another handler of the page (or the program) answers the rest.
    if (!answer) return route.fallback();
    const args = JSON.parse(route.request().postData() ?? '[]');
    seen.push({ method, args });
    const out = await answer(...args);
    const body = out instanceof CallError ? { error: out.message } : { result: out ?? null };
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
  return seen;
}

export class CallError {
  constructor(message) {
    this.message = message;
  }
}

/** Cuts the page's event stream, as a dropped connection does: no job event reaches it. */
export async function dropEvents(page) {
  await page.route('**/bridge/events*', (route) => route.abort());
}

const STEP_IDS = ['playlists', 'metadata', 'screenshots', 'menus', 'images', 'description', 'dupes', 'dryrun', 'upload'];

/**
 * The program's step answers (GetReleaseSteps) for a release whose calls are answered in the
 * page: a faked call that makes a result sets its step (`set`), and the answer says it for the
 * trackers asked, a result made for other trackers reading "to run again". `answer` is the
 * GetReleaseSteps fake; every change raises the revision, as the program's does.
 */
export function fakeSteps() {
  const made = new Map();
  let revision = 1;
  let dupes = null;
  return {
    /**
     * A step's result: its state and words, and the trackers it was made for (null: any); or, for
     * `state` a function, what it answers for the trackers asked ([state, note]).
     */
    set(step, state, note = '', trackers = null) {
      made.set(step, { state, note, trackers: trackers?.map((t) => t.toUpperCase()) ?? null });
      revision += 1;
    },
    clear(step) {
      made.delete(step);
      if (step === 'dupes') dupes = null;
      revision += 1;
    },
    /**
     * The duplicate check the dupes step stands on: per tracker, searched, failed, hits, skipped.
     * The step then reads failed when a tracker asked for failed, not started while one was not
     * searched, done otherwise.
     */
    setDupes(outcome) {
      const next = { Searched: [], Failed: [], Hits: [], Skipped: [], ...outcome };
      if (JSON.stringify(next) === JSON.stringify(dupes)) return;
      dupes = next;
      revision += 1;
    },
    answer: (path, _overrides, _names, trackers = []) => ({
      SourcePath: path,
      Disc: '',
      Revision: revision,
      Steps: STEP_IDS.map((Step) => {
        if (Step === 'dupes' && !made.has(Step) && dupes) return { Step, ...dupeStep(dupes, trackers), Changed: '', Covers: dupes.Searched, MadeAt: '2026-01-02T03:04:05Z' };
        const m = made.get(Step);
        if (m && typeof m.state === 'function') {
          const [State, Note] = m.state(trackers.map((t) => t.toUpperCase()));
          return { Step, State, Note, Changed: '', Covers: [], MadeAt: '2026-01-02T03:04:05Z' };
        }
        const fits = !m || !m.trackers || trackers.every((t) => m.trackers.includes(t.toUpperCase()));
        return {
          Step,
          State: !m ? 'idle' : fits ? m.state : 'stale',
          Note: !m ? '' : fits ? m.note : `The trackers changed: this step ran for ${m.trackers.join(', ')}`,
          Changed: m && !fits ? 'trackers' : '',
          Covers: m?.trackers ?? [],
          MadeAt: m ? '2026-01-02T03:04:05Z' : '',
        };
      }),
      Blocked: [],
      Dupes: dupes,
      UploadRunning: [],
    }),
  };
}

function dupeStep(d, trackers) {
  const asked = trackers.map((t) => t.toUpperCase());
  const failed = asked.filter((t) => d.Failed.includes(t));
  if (failed.length > 0) return { State: 'failed', Note: `Search failed on ${failed.join(', ')}` };
  const missing = asked.filter((t) => !d.Searched.includes(t));
  if (missing.length > 0) return { State: 'idle', Note: `Not run for ${missing.join(', ')}` };
  const hits = asked.filter((t) => d.Hits.includes(t));
  return { State: 'done', Note: hits.length > 0 ? `Possible duplicates on ${hits.join(', ')}` : 'No duplicates found' };
}

/** Answers the page's GetReleaseSteps from `steps` (a fakeSteps()); these calls are not recorded. */
export async function answerSteps(page, steps) {
  await page.route('**/bridge/call/GetReleaseSteps', async (route) => {
    const args = JSON.parse(route.request().postData() ?? '[]');
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ result: steps.answer(...args) }) });
  });
}

/** What a finished duplicate check's rows say, as the program's answer carries it. */
export function dupeOutcomeOfRows(rows) {
  const out = { Searched: [], Failed: [], Hits: [], Skipped: [] };
  for (const r of rows) {
    if (r.status === 'failed') out.Failed.push(r.tracker);
    else if (r.status === 'skipped') out.Skipped.push({ Tracker: r.tracker, Reason: r.result?.SkipReason ?? r.message });
    else {
      out.Searched.push(r.tracker);
      if ((r.result?.Filtered ?? []).length > 0) out.Hits.push(r.tracker);
    }
  }
  return out;
}
