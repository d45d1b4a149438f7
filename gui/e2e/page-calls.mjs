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
    if (!answer) return route.continue();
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
