// A site's answer is kept as it comes, through the real program in browser mode: an upload to two
// sites, one answering at once and one holding its answer; the program is killed (SIGKILL) after
// the first answered while the second is under way. After the restart the first reads uploaded,
// the second "may have taken it", History's summary agrees, and a later upload to the first alone
// reads as a success. Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node upload-kill.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  clientSettingsLines,
  defaultTrackerSites,
  mainSettingsLines,
  openReleaseIn,
  openStep as openStepOf,
  previewWithIds,
  programAndOutput,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  uploadUntilEnded,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
// Past the kill, which comes as soon as the other site has answered; short enough that the fake
// ends the held request soon after, when the run closes it.
const HELD_ANSWER_MS = 60_000;

const { tracker: SLOW, trackerKey: KEY } = RELEASE_RUN;
const FAST = 'LDU';
const { bin, outputDir } = programAndOutput('upload-kill.e2e.mjs', 'upload-kill');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

// Each site on its own fake, so that one holds its answer while the other answers.
function settingsYaml(fakes) {
  return ({ metadata, catchAll, qbit }) => {
    const site = (tracker, fake) => [
      `  ${tracker}:`,
      `    api_key: "${KEY}"`,
      `    url: "${fake.base}"`,
      `    announce_url: "${fake.base}/announce/e2e-passkey"`,
    ];
    return [
      ...mainSettingsLines(metadata),
      'screenshot_handling:',
      '  min_successful_image_uploads: 0',
      'trackers:',
      `  default_trackers: ["${SLOW}"]`,
      ...site(SLOW, fakes.slow),
      ...site(FAST, fakes.fast),
      ...defaultTrackerSites()
        .filter((t) => t !== SLOW && t !== FAST)
        .flatMap((t) => [`  ${t}:`, `    url: "${catchAll.base}/site/${t.toLowerCase()}"`]),
      ...clientSettingsLines(qbit, 'qbittorrent'),
      '',
    ].join('\n');
  };
}

describe("a site's answer is kept as it comes", () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';

  const openStep = (id) => openStepOf(page, id);
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const mayHoldWords = new RegExp(`The program stopped while the upload to ${SLOW} was under way, after it was sent: the site may have taken it`);

  const openRelease = (trackers) => openReleaseIn(page, releasePath, trackers, JOB_TIMEOUT_MS);
  const previewMetadata = () => previewWithIds(page, FILM, JOB_TIMEOUT_MS);

  /** The stored rows of the Upload step, by tracker, once the page has the release's records. */
  async function storedRows() {
    const panel = await openStep('upload');
    const last = panel.getByTestId('upload-last');
    await last.locator(`[data-testid="upload-last-tracker"][data-tracker="${SLOW}"]`).waitFor({ timeout: JOB_TIMEOUT_MS });
    const of = async (t) => last.locator(`[data-testid="upload-last-tracker"][data-tracker="${t}"]`).innerText();
    return { slow: await of(SLOW), fast: await of(FAST) };
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.slow = await startUnit3DFake(KEY);
    fakes.fast = await startUnit3DFake(KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml(fakes)));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step(`killed after ${FAST} answered and while ${SLOW} holds its answer: the open page follows the end`, async () => {
    await openRelease(`${SLOW} ${FAST}`);
    await previewMetadata();
    fakes.slow.answerAfterMs = HELD_ANSWER_MS;
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    await panel.getByTestId('upload-trackers').waitFor();
    // The fast site's yes is kept as it came (its hand-over to the client comes once every site
    // has ended); the slow site holds the upload it was sent.
    await waitFor(
      `${FAST} answered, ${SLOW} under way`,
      async () => {
        const o = await callMethod(app, 'GetHistoryOverview', releasePath);
        const fast = (o.UploadStandings ?? []).find((st) => st.Tracker === FAST);
        return fakes.slow.uploads.length === 1 && fast?.Standing?.Status === 'uploaded';
      },
      JOB_TIMEOUT_MS,
      100,
    );
    const ended = await app.stop('SIGKILL');
    assert.deepEqual(ended, { code: null, signal: 'SIGKILL' }, app.output());
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    // The open page finds the program again at the address it kept, unreloaded: the job it
    // followed ended with the program, and the stored rows say how.
    const last = panel.getByTestId('upload-last');
    await last.waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await last.locator(`[data-testid="upload-last-tracker"][data-tracker="${SLOW}"]`).innerText(), mayHoldWords);
    assert.equal(await panel.getByTestId('upload-trackers').count(), 0, 'no row of the ended job is left running');
  });

  step(`after the restart ${FAST} reads uploaded and ${SLOW} "may have taken it", in History too`, async () => {
    // What the program keeps, as History reads it.
    const list = await callMethod(app, 'ListHistory');
    const entry = list.find((e) => e.SourcePath === releasePath);
    assert.ok(entry, JSON.stringify(list));
    assert.match(entry.LatestUploadStatus, /^Uploaded/, JSON.stringify(entry));
    assert.deepEqual(entry.UnansweredTrackers, [SLOW]);
    const overview = await callMethod(app, 'GetHistoryOverview', releasePath);
    const standing = Object.fromEntries(overview.UploadStandings.map((s) => [s.Tracker, s.Standing]));
    assert.equal(standing[FAST].Status, 'uploaded', JSON.stringify(overview.UploadStandings));
    assert.equal(standing[SLOW].RequestSent, true, JSON.stringify(overview.UploadStandings));

    await openRelease(`${SLOW} ${FAST}`);
    const rows = await storedRows();
    assert.match(rows.fast, /\buploaded\b/);
    assert.doesNotMatch(rows.fast, /failed|stopped/i);
    assert.match(rows.slow, mayHoldWords);

    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    await listed.waitFor();
    assert.match(await listed.innerText(), /Uploaded/);
    assert.doesNotMatch(await listed.innerText(), /Failed|Stopped/);
    assert.match(await listed.getByTestId('history-unanswered').innerText(), new RegExp(`The last upload to ${SLOW} was sent and no answer came`));
  });

  step(`a later upload to ${FAST} alone reads as a success`, async () => {
    fakes.slow.answerAfterMs = 0;
    await openRelease(FAST);
    await previewMetadata();
    const ended = await uploadUntilEnded(app, releasePath, FILM, [FAST], {}, JOB_TIMEOUT_MS);
    assert.equal(ended.trackers.find((t) => t.tracker === FAST)?.status !== 'failed', true, JSON.stringify(ended.trackers));
    const list = await callMethod(app, 'ListHistory');
    const entry = list.find((e) => e.SourcePath === releasePath);
    assert.match(entry.LatestUploadStatus, /^Uploaded/, JSON.stringify(entry));
    // The slow site may still hold the first upload: that is still said.
    assert.deepEqual(entry.UnansweredTrackers, [SLOW]);
    assert.equal(fakes.slow.uploads.length, 1, 'nothing more reached the slow site');
  });
});
