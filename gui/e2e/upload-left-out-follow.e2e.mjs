// The client is followed for the record that stands for what the site holds, through the real
// program in browser mode and a real qbittorrent-nox: an upload seeding, then its tracker left
// out of a later upload (a record that sent nothing, newer than the upload), then the files moved
// away and the torrent checked again in the client. The row, the Upload step and History say the
// client cannot find the files. Every other outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node upload-left-out-follow.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, renameSync, rmSync } from 'node:fs';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, loadBrowserKit, launchBrowser, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  clientSettingsLines,
  mainSettingsLines,
  openReleaseIn,
  openStep as openStepOf,
  previewWithIds,
  programAndOutput,
  recheckTorrent,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  trackerSettingsLines,
  uploadUntilEnded,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs and the client's checks over a sanitizer build on a busy machine: long bounds that only
// end a hung run.
const JOB_TIMEOUT_MS = 240_000;
// The program is to follow within 30 s; the bound is generous for a sanitizer build under load.
const FOLLOW_TIMEOUT_MS = 90_000;

const { tracker: TRACKER, trackerKey: TRACKER_KEY } = RELEASE_RUN;
const OTHER = 'LDU';
const WHY = 'the user left it out';
const MISSING = /qBittorrent cannot find the files at .*: it is not seeding/;
const { bin, outputDir } = programAndOutput('upload-left-out-follow.e2e.mjs', 'upload-left-out-follow');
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

describe('the client is followed for the upload the site holds', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  let hash = '';

  const openStep = (id) => openStepOf(page, id);
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const openRelease = (trackers) => openReleaseIn(page, releasePath, trackers, JOB_TIMEOUT_MS);
  const uploadAndWait = (trackers, leftOut) => uploadUntilEnded(app, releasePath, FILM, trackers, leftOut, JOB_TIMEOUT_MS);

  /** The record that stands for the tracker, as the program keeps it. */
  async function standing() {
    const o = await callMethod(app, 'GetHistoryOverview', releasePath);
    return (o.UploadStandings ?? []).find((s) => s.Tracker === TRACKER);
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

  step(`uploaded to ${TRACKER} and seeding`, async () => {
    await openRelease(TRACKER);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const ended = await uploadAndWait([TRACKER], {});
    assert.equal(ended.trackers.find((t) => t.tracker === TRACKER)?.status, 'success', JSON.stringify(ended.trackers));
    const [held] = await run.qbit.api('torrents/info');
    assert.ok(held, 'the client holds the torrent');
    hash = held.hash;
    await waitFor('qBittorrent to seed it', async () => {
      const [t] = await run.qbit.api(`torrents/info?hashes=${hash}`);
      return t?.progress === 1 && !/^checking/.test(t.state);
    }, JOB_TIMEOUT_MS, 500);
  });

  step(`left out of a later upload to ${OTHER}`, async () => {
    const ended = await uploadAndWait([TRACKER, OTHER], { [TRACKER]: WHY });
    const rows = Object.fromEntries(ended.trackers.map((t) => [t.tracker, t]));
    assert.equal(rows[TRACKER].status, 'skipped', JSON.stringify(rows[TRACKER]));
    assert.equal(fakes.unit3d.uploads.length, 2, 'the left-out site got nothing');
    const s = await standing();
    assert.match(s.Standing.Status, /^uploaded/, JSON.stringify(s));
    assert.equal(s.Beside?.Status, 'left-out', JSON.stringify(s));
  });

  step('the files moved away and checked again: the row, the Upload step and History say the client cannot find them', async () => {
    await openRelease(`${TRACKER} ${OTHER}`);
    const panel = await openStep('upload');
    const last = panel.getByTestId('upload-last').locator(`[data-testid="upload-last-tracker"][data-tracker="${TRACKER}"]`);
    await last.waitFor();
    renameSync(releasePath, `${releasePath}.moved`);
    await recheckTorrent(run.qbit, hash, false, JOB_TIMEOUT_MS);
    // The program's answer first, then what the page says of it.
    const s = await waitFor('the standing record to follow the client', async () => {
      const now = await standing();
      return MISSING.test(now?.Standing?.Reason ?? '') && now;
    }, FOLLOW_TIMEOUT_MS, 250);
    assert.equal(s.Standing.Status, 'uploaded-with-warnings', JSON.stringify(s));
    await waitFor('the row to say the files cannot be found', async () => MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    assert.match(await last.innerText(), new RegExp(`since then: left out: ${WHY}`, 'i'));
    const note = page.getByTestId('step-status-upload');
    await waitFor('the Upload step to say so', async () => MISSING.test(await note.innerText()), FOLLOW_TIMEOUT_MS, 250);

    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    await listed.getByRole('button', { name: new RegExp(FILM.title) }).click();
    const uploads = page.getByTestId('history-overview').getByTestId('history-upload');
    await waitFor('History to say so', async () => (await uploads.allInnerTexts()).some((t) => MISSING.test(t)), FOLLOW_TIMEOUT_MS, 250);
  });
});
