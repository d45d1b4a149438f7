// A torrent handed over again, through the real program in browser mode and a real
// qbittorrent-nox: a path map onto an empty folder, so the client holds the torrent where its
// files are not and the row says it cannot find them. After a restart of the program the job is
// gone; the stored row offers the hand-over, and once the map is mended in Settings the hand-over
// points the client at the files: qBittorrent checks and seeds the torrent (read through its Web
// API), and the site never gets a second upload. Without a restart the job's own row does the
// same. Every other outside service is a fake on 127.0.0.1 (fakes.mjs).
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

/**
 * One run of the program over the release with the map onto an empty folder, for the suite it is
 * made in (its own sandbox, fakes, qBittorrent and page, ended after its steps). Answers what the
 * steps use.
 */
function emptyMapRun(name) {
  const sandbox = makeSandbox();
  const out = join(outputDir, name);
  const r = { sandbox, fakes: {}, run: {}, app: null, browser: null, page: null, releasePath: '', hash: '' };
  r.media = join(sandbox.root, 'media');
  // Where the map first points the client: a folder that holds nothing.
  r.emptyView = join(sandbox.root, 'client-view');
  r.step = stepRunner(out, r.fakes, () => ({ page: r.page, app: r.app }));
  r.openStep = (id) => openStepOf(r.page, id);
  r.heldTorrent = async () => (await r.run.qbit.api(`torrents/info?hashes=${r.hash}`))[0];
  r.openRelease = async () => {
    await r.page.getByTestId('nav-release').click();
    await r.page.getByTestId('release-path').fill(r.releasePath);
    await r.page.getByTestId('release-trackers').fill(TRACKER);
    await r.page.getByTestId('release-open').click();
    await r.page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  };
  before(async () => {
    rmSync(out, { recursive: true, force: true });
    mkdirSync(out, { recursive: true });
    mkdirSync(r.emptyView, { recursive: true });
    r.fakes.metadata = await startMetadataFake();
    r.fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    r.fakes.catchAll = await startCatchAllFake();
    ({ releasePath: r.releasePath, app: r.app } = await startReleaseRun(r.run, bin, sandbox, r.fakes, pathMapRunSettings(r.media, r.emptyView, DEBUG_LOG)));
    r.browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await r.browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    r.page = await context.newPage();
    await r.page.goto(r.app.address);
  });
  after(() => stopReleaseRun({ ...r.run, app: r.app, browser: r.browser }, r.fakes, sandbox));

  /** Uploads the release: the client is handed the empty folder, and the job's row says it cannot find the files. */
  r.uploadOntoTheEmptyFolder = async () => {
    const { page, fakes, run } = r;
    await r.openRelease();
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const panel = await r.openStep('upload');
    await panel.getByTestId('upload-run').click();
    const row = await confirmUploadTo(page, panel, TRACKER, JOB_TIMEOUT_MS);
    assert.equal(fakes.unit3d.uploads.length, 1);
    const [held] = await run.qbit.api('torrents/info');
    assert.ok(held, 'the client holds the torrent');
    r.hash = held.hash;
    assert.equal(trimmed(held.save_path), join(r.emptyView, RELEASE), 'the save path the map gives');
    await recheckTorrent(run.qbit, r.hash, false, JOB_TIMEOUT_MS);
    await waitFor('the row to say the files cannot be found', async () => MISSING.test(await row.innerText()), FOLLOW_TIMEOUT_MS, 250);
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
  };

  /** Points the client at the media folder where the program sees it, in Settings. */
  r.mendTheMap = async () => {
    const { page } = r;
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-section-TorrentClients').locator('summary').click();
    await page.getByTestId('settings-entry-TorrentClients-qbittorrent').locator('summary').click();
    await page.getByTestId('setting-TorrentClients-qbittorrent-RemotePath').fill(r.media);
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    const stored = JSON.parse(await callMethod(r.app, 'GetConfig')).TorrentClients.qbittorrent;
    assert.deepEqual([stored.LocalPath, stored.RemotePath], [[r.media], [r.media]]);
  };

  /**
   * Presses a hand-over button and answers once it said the client took the torrent; otherwise
   * fails with what the client service did.
   */
  r.handOver = async (button, answer) => {
    await button.click();
    await answer.waitFor({ timeout: JOB_TIMEOUT_MS });
    const said = (await answer.innerText()).trim();
    if (said === 'The torrent client took it.') return;
    const logs = (await callMethod(r.app, 'GetRecentLogs', 300)) ?? [];
    const lines = logs.map((e) => JSON.stringify(e)).filter((l) => /clients:|gui: |qbit/.test(l));
    const trackers = await r.run.qbit.api(`torrents/trackers?hash=${r.hash}`);
    assert.fail(`${said}\n${lines.slice(-60).join('\n')}\n${JSON.stringify(await r.heldTorrent())}\n${JSON.stringify(trackers)}`);
  };

  /** qBittorrent holds the one torrent it had, now where the files are, checked and seeding; the site got one upload. */
  r.seedsWhereTheFilesAre = async () => {
    let seen = null;
    const seeding = await waitFor(
      'qBittorrent to seed the torrent where the files are',
      async () => {
        seen = await r.heldTorrent();
        return seen && SEEDING.test(seen.state) && seen.progress === 1 && seen;
      },
      JOB_TIMEOUT_MS,
      500,
    ).catch((err) => {
      const { state, progress, save_path: at } = seen ?? {};
      throw new Error(`${err.message}; qBittorrent says ${JSON.stringify({ state, progress, at })}`);
    });
    assert.equal(trimmed(seeding.save_path), join(r.media, RELEASE));
    assert.equal((await r.run.qbit.api('torrents/info')).length, 1, 'not added a second time');
    assert.equal(r.fakes.unit3d.uploads.length, 1);
    assert.deepEqual(unexpectedRequests(r.fakes), []);
  };
  return r;
}

describe('a torrent the client holds where its files are not is handed over again from its stored row', () => {
  const r = emptyMapRun('stored');
  const lastRow = (panel) => panel.getByTestId('upload-last').locator(`[data-testid="upload-last-tracker"][data-tracker="${TRACKER}"]`);

  r.step('an upload whose client is handed the empty folder: the row says the files cannot be found', () => r.uploadOntoTheEmptyFolder());

  r.step('after a restart the stored row offers the hand-over, and a second upload says the site holds it', async () => {
    await r.app.stop();
    r.app = await startProgram(bin, r.sandbox, { POMEX_ENDPOINTS: join(r.sandbox.root, 'endpoints.json') });
    r.run.app = r.app;
    await r.page.goto(r.app.address);
    await r.openRelease();
    const panel = await r.openStep('upload');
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
    assert.equal(r.fakes.unit3d.uploads.length, 1);
  });

  r.step('the map mended in Settings: the torrent handed over from its row is pointed at the files and seeds', async () => {
    await r.mendTheMap();
    await r.openRelease();
    const panel = await r.openStep('upload');
    const last = lastRow(panel);
    await r.handOver(last.getByTestId('upload-last-hand-again'), last.getByTestId('upload-last-hand-again-answer'));
    assert.doesNotMatch(await panel.innerText(), /did not take it/);
    await r.seedsWhereTheFilesAre();
    // The stored row follows: plainly uploaded, nothing more to hand over.
    await waitFor('the stored row to read uploaded', async () => !MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    const text = await last.innerText();
    assert.match(text, /uploaded/, text);
    assert.doesNotMatch(text, /warnings|not seeding/, text);
    assert.equal(await last.getByTestId('upload-last-hand-again').count(), 0);
  });
});

describe('without a restart, the job\u2019s own row hands the torrent over again once the map is mended', () => {
  const r = emptyMapRun('job');
  const jobRow = (panel) => panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);

  r.step('an upload whose client is handed the empty folder: the row says the files cannot be found', () => r.uploadOntoTheEmptyFolder());

  r.step('the map mended in Settings: the row\u2019s hand-over points the client at the files, and it seeds', async () => {
    await r.mendTheMap();
    await r.openRelease();
    const panel = await r.openStep('upload');
    const row = jobRow(panel);
    await r.handOver(row.getByTestId('upload-hand-again'), row.getByTestId('upload-hand-again-answer'));
    assert.doesNotMatch(await panel.innerText(), /did not take it/);
    await r.seedsWhereTheFilesAre();
    await waitFor('the row to read uploaded', async () => (await row.getAttribute('data-status')) === 'success', FOLLOW_TIMEOUT_MS, 250);
  });
});
