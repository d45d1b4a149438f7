// A torrent handed over again from its stored row, through the real program in browser mode and a
// real qbittorrent-nox: a path map onto an empty folder, so the client holds the torrent where its
// files are not and the row says it cannot find them. After a restart of the program the job is
// gone; the stored row offers the hand-over, and once the map is mended in Settings the hand-over
// points the client at the files: qBittorrent checks and seeds the torrent (read through its Web
// API), and the site never gets a second upload. Every other outside service is a fake on
// 127.0.0.1 (fakes.mjs).
//
//   node upload-hand-over-stored.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  confirmUploadTo,
  openStep as openStepOf,
  pathMapRunSettings,
  previewWithIds,
  programAndOutput,
  recheckTorrent,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs and the client's checks over a sanitizer build on a busy machine: long bounds that only
// end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const FOLLOW_TIMEOUT_MS = 120_000;

const { tracker: TRACKER, trackerKey: TRACKER_KEY, basename: RELEASE } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('upload-hand-over-stored.e2e.mjs', 'upload-hand-over-stored');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);
// The client service's steps go to the log the failure of the hand-over shows.
const DEBUG_LOG = ['logging:', '  level: "debug"'];
const MISSING = /qBittorrent cannot find the files at .*: it is not seeding/;
const SEEDING = /^(stalledUP|uploading|forcedUP|queuedUP)$/;
const trimmed = (p) => p.replace(/\/+$/, '');

describe('a torrent the client holds where its files are not is handed over again from its stored row', () => {
  const sandbox = makeSandbox();
  const media = join(sandbox.root, 'media');
  // Where the map first points the client: a folder that holds nothing.
  const emptyView = join(sandbox.root, 'client-view');
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  let hash = '';

  const openStep = (id) => openStepOf(page, id);
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const lastRow = (panel) => panel.getByTestId('upload-last').locator(`[data-testid="upload-last-tracker"][data-tracker="${TRACKER}"]`);
  const heldTorrent = async () => (await run.qbit.api(`torrents/info?hashes=${hash}`))[0];

  async function openRelease() {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-trackers').fill(TRACKER);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(emptyView, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, pathMapRunSettings(media, emptyView, DEBUG_LOG)));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, app, browser }, fakes, sandbox));

  step('an upload whose client is handed the empty folder: the row says the files cannot be found', async () => {
    await openRelease();
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);

    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const row = await confirmUploadTo(page, panel, TRACKER, JOB_TIMEOUT_MS);
    assert.equal(fakes.unit3d.uploads.length, 1);

    const [held] = await run.qbit.api('torrents/info');
    assert.ok(held, 'the client holds the torrent');
    hash = held.hash;
    assert.equal(trimmed(held.save_path), join(emptyView, RELEASE), 'the save path the map gives');
    await recheckTorrent(run.qbit, hash, false, JOB_TIMEOUT_MS);
    await waitFor('the row to say the files cannot be found', async () => MISSING.test(await row.innerText()), FOLLOW_TIMEOUT_MS, 250);
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
  });

  step('after a restart the stored row offers the hand-over, and a second upload says the site holds it', async () => {
    await app.stop();
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    await page.goto(app.address);
    await openRelease();
    const panel = await openStep('upload');
    const last = lastRow(panel);
    await waitFor('the stored row', async () => (await last.count()) === 1 && MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    // The job is gone with the program that ran it: the row is the stored one, and it offers the
    // hand-over of what the client holds.
    assert.equal(await panel.getByTestId('upload-trackers').count(), 0);
    await last.getByTestId('upload-last-hand-again').waitFor();
    // A second upload is not the only way on; where one is offered, its confirmation says the site
    // has the release.
    const upload = panel.getByTestId('upload-run');
    if (await upload.isEnabled()) {
      await upload.click();
      const asked = await panel.getByTestId('upload-confirmation').innerText();
      assert.match(asked, new RegExp(`uploaded to ${TRACKER} before`), asked);
      assert.match(await panel.getByTestId('upload-confirm').innerText(), /anyway/);
      await panel.getByTestId('upload-confirm-cancel').click();
    }
    assert.equal(fakes.unit3d.uploads.length, 1);
  });

  step('the map mended in Settings: the torrent handed over from its row is pointed at the files and seeds', async () => {
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-section-TorrentClients').locator('summary').click();
    await page.getByTestId('settings-entry-TorrentClients-qbittorrent').locator('summary').click();
    // The client sees the media folder where the program does.
    await page.getByTestId('setting-TorrentClients-qbittorrent-RemotePath').fill(media);
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    const stored = JSON.parse(await callMethod(app, 'GetConfig')).TorrentClients.qbittorrent;
    assert.deepEqual([stored.LocalPath, stored.RemotePath], [[media], [media]]);

    await openRelease();
    const panel = await openStep('upload');
    const last = lastRow(panel);
    await last.getByTestId('upload-last-hand-again').click();
    const answer = last.getByTestId('upload-last-hand-again-answer');
    await answer.waitFor({ timeout: JOB_TIMEOUT_MS });
    const said = (await answer.innerText()).trim();
    if (said !== 'The torrent client took it.') {
      // What the program's client service did, for the failure's message.
      const logs = (await callMethod(app, 'GetRecentLogs', 300)) ?? [];
      const lines = logs.map((e) => JSON.stringify(e)).filter((l) => /clients:|gui: |qbit/.test(l));
      const trackers = await run.qbit.api(`torrents/trackers?hash=${hash}`);
      assert.fail(`${said}\n${lines.slice(-60).join('\n')}\n${JSON.stringify(await heldTorrent())}\n${JSON.stringify(trackers)}`);
    }
    assert.doesNotMatch(await panel.innerText(), /did not take it/);

    // qBittorrent holds the one torrent it had, now where the files are, checked and seeding.
    let seen = null;
    const seeding = await waitFor(
      'qBittorrent to seed the torrent where the files are',
      async () => {
        seen = await heldTorrent();
        return seen && SEEDING.test(seen.state) && seen.progress === 1 && seen;
      },
      JOB_TIMEOUT_MS,
      500,
    ).catch((err) => {
      const { state, progress, save_path: at } = seen ?? {};
      throw new Error(`${err.message}; qBittorrent says ${JSON.stringify({ state, progress, at })}`);
    });
    assert.equal(trimmed(seeding.save_path), join(media, RELEASE));
    assert.equal((await run.qbit.api('torrents/info')).length, 1, 'not added a second time');
    // The stored row follows: plainly uploaded, nothing more to hand over.
    await waitFor('the stored row to read uploaded', async () => !MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    const text = await last.innerText();
    assert.match(text, /uploaded/, text);
    assert.doesNotMatch(text, /warnings|not seeding/, text);
    assert.equal(await last.getByTestId('upload-last-hand-again').count(), 0);
    // Nothing reached the site a second time.
    assert.equal(fakes.unit3d.uploads.length, 1);
    assert.deepEqual(unexpectedRequests(fakes), []);
  });
});
