// What a site may hold is never hidden, through the real program in browser mode: an upload to
// one site that answers after the request's deadline (sent, no answer), then an upload to another
// site "without" the first. The tracker left out sent nothing: the Upload step, its stored row and
// History still say the first site may hold the release, and the next upload to it asks before a
// second copy. Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node upload-may-hold.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, loadBrowserKit, launchBrowser, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  clientSettingsLines,
  mainSettingsLines,
  openStep as openStepOf,
  programAndOutput,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  trackerSettingsLines,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
// The UNIT3D adapter gives its upload request 40 s; the slow site answers after that.
const SLOW_SITE_MS = 45_000;

const { tracker: TRACKER, trackerKey: TRACKER_KEY } = RELEASE_RUN;
const OTHER = 'LDU';
const WHY = 'the user left it out';
const { bin, outputDir } = programAndOutput('upload-may-hold.e2e.mjs', 'upload-may-hold');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

function settingsYaml({ metadata, unit3d, catchAll, qbit }) {
  return [
    ...mainSettingsLines(metadata),
    'screenshot_handling:',
    '  min_successful_image_uploads: 0',
    ...trackerSettingsLines(TRACKER, TRACKER_KEY, { unit3d, catchAll }, [OTHER]),
    ...clientSettingsLines(qbit, 'qbittorrent'),
    '',
  ].join('\n');
}

describe('what a site may hold is never hidden', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';

  const openStep = (id) => openStepOf(page, id);
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const mayHoldWords = new RegExp(`The upload to ${TRACKER} was sent, but the site did not answer: it may have taken it`);

  /** Opens the release with these trackers chosen, as a user does after a reload. */
  async function openRelease(trackers) {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-trackers').fill(trackers);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('an upload the site holds the answer of reads that the site may have it', async () => {
    await openRelease(TRACKER);
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
    await page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
    const metadata = await openStep('metadata');
    await metadata.getByTestId('metadata-run').click();
    await stepDoneOf(page, 'metadata', JOB_TIMEOUT_MS);

    fakes.unit3d.answerAfterMs = SLOW_SITE_MS;
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    const row = panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);
    await row.and(page.locator('[data-status="failed"], [data-status="success"], [data-status="uploaded-with-warnings"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(await row.getAttribute('data-status'), 'failed', await row.innerText());
    assert.match(await row.getByTestId('upload-tracker-unconfirmed').innerText(), mayHoldWords);
    assert.equal(fakes.unit3d.uploads.length, 1);
    fakes.unit3d.answerAfterMs = 0;
  });

  step(`an upload to ${OTHER} without ${TRACKER} leaves the word that ${TRACKER} may hold it`, async () => {
    // The upload the confirmation's "without" sends: the other site, this one left out with why.
    // Under the ids the page typed, which the preview the upload takes was made with.
    const ids = { TMDBID: FILM.tmdbId, IMDBID: Number(FILM.imdbText.replace(/^tt/, '')) };
    const id = await callMethod(app, 'StartTrackerUpload', releasePath, ids, null, [TRACKER, OTHER], [], {}, null, false, false, '', { [TRACKER]: WHY });
    const ended = await waitFor(
      'the upload without the first site',
      async () => {
        const s = await callMethod(app, 'GetTrackerUploadSnapshot', id);
        return ['completed', 'completed_with_errors', 'failed', 'canceled'].includes(s.status) && s;
      },
      JOB_TIMEOUT_MS,
      200,
    );
    const rows = Object.fromEntries(ended.trackers.map((t) => [t.tracker, t]));
    assert.equal(rows[TRACKER].status, 'skipped', JSON.stringify(rows[TRACKER]));
    assert.equal(rows[TRACKER].message, `left out: ${WHY}`);
    assert.notEqual(rows[OTHER].status, 'failed', JSON.stringify(rows[OTHER]));
    assert.equal(fakes.unit3d.uploads.length, 2, 'the left-out site got nothing');

    // Reloaded, the release's Upload step and its stored rows still say the first site may have it.
    await page.reload();
    await openRelease(`${TRACKER} ${OTHER}`);
    const note = page.getByTestId('step-status-upload').filter({ hasText: 'no answer' });
    await note.waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await note.innerText(), new RegExp(`The last upload to ${TRACKER} went out and got no answer: the site may have it`));
    assert.doesNotMatch(await note.innerText(), /banned|failed:/);
    const panel = await openStep('upload');
    const last = panel.getByTestId('upload-last').locator(`[data-testid="upload-last-tracker"][data-tracker="${TRACKER}"]`);
    await last.waitFor();
    assert.match(await last.innerText(), mayHoldWords);
    assert.match(await last.innerText(), new RegExp(`Since then: left out: ${WHY}\\.`));

    // History: the row names the site that may hold it, the overview the record that sent nothing.
    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    assert.match(await listed.getByTestId('history-unanswered').innerText(), new RegExp(`The last upload to ${TRACKER} was sent and no answer came: the site may have it`));
    await listed.getByRole('button', { name: new RegExp(FILM.title) }).click();
    const uploads = page.getByTestId('history-overview').getByTestId('history-upload');
    await uploads.first().waitFor();
    const texts = await uploads.allInnerTexts();
    assert.ok(texts.some((t) => t.includes(`left out: ${WHY}`)), texts.join('\n'));
    assert.ok(texts.some((t) => mayHoldWords.test(t)), texts.join('\n'));
  });

  step(`the next upload to ${TRACKER} asks before a second copy`, async () => {
    // Once the page has the release's stored uploads, which the question is asked from.
    const read = page.waitForResponse((r) => r.url().includes('/bridge/call/GetHistoryOverview'), { timeout: JOB_TIMEOUT_MS });
    await openRelease(TRACKER);
    await read;
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const confirmation = panel.getByTestId('upload-confirmation');
    assert.match(await confirmation.innerText(), new RegExp(`The last upload to ${TRACKER} was sent and no answer came: the site may have it`));
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), `Upload to ${TRACKER} anyway`);
    await panel.getByTestId('upload-confirm-cancel').click();
    await confirmation.waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 2, 'nothing more reached the sites');
  });
});
