// What the client holds of an upload is read again, through the real program in browser mode and
// a real qbittorrent-nox: a path map onto an empty folder, so the client is handed a save path that
// holds nothing. The row says qBittorrent cannot find the files, and after a restart of the program
// the stored row still does. Once the files are where the map points and the client has checked
// them again, the open page's row follows with no reload. The test rechecks the torrent through
// the client's Web API, as the user's own tools would. Every other outside service is a fake on
// 127.0.0.1 (fakes.mjs).
//
//   node upload-path-map.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  openStep as openStepOf,
  pathMapRunSettings,
  programAndOutput,
  recheckTorrent,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs and the client's checks over a sanitizer build on a busy machine: long bounds that only
// end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const FOLLOW_TIMEOUT_MS = 120_000;

const { tracker: TRACKER, trackerKey: TRACKER_KEY, basename: RELEASE } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('upload-path-map.e2e.mjs', 'upload-path-map');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);
const MISSING = /qBittorrent cannot find the files at .*: it is not seeding/;

describe('a row follows what the client finds where the map points', () => {
  const sandbox = makeSandbox();
  const media = join(sandbox.root, 'media');
  // The client's view of the media folder, empty until the files are put there.
  const clientView = join(sandbox.root, 'client-view');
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

  async function openRelease() {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-trackers').fill(TRACKER);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  }

  const recheck = (whole) => recheckTorrent(run.qbit, hash, whole, JOB_TIMEOUT_MS);

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(clientView, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, pathMapRunSettings(media, clientView)));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, app, browser }, fakes, sandbox));

  step('an upload whose client is handed the empty folder: the row says the files cannot be found', async () => {
    await openRelease();
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
    await page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
    const metadata = await openStep('metadata');
    await metadata.getByTestId('metadata-run').click();
    await stepDoneOf(page, 'metadata', JOB_TIMEOUT_MS);

    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    const row = panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);
    await row.and(page.locator('[data-status="failed"], [data-status="success"], [data-status="uploaded-with-warnings"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(fakes.unit3d.uploads.length, 1);

    const [held] = await run.qbit.api('torrents/info');
    assert.ok(held, 'the client holds the torrent');
    hash = held.hash;
    assert.equal(held.save_path.replace(/\/$/, ''), join(clientView, RELEASE), 'the save path the map gives');
    // Handed a folder that does not hold the files, the client was not told to skip its check:
    // it never seeds what it does not have.
    assert.ok(held.progress < 1, `${held.state} at ${held.progress} over an empty folder`);
    await recheck(false);

    await waitFor('the row to say the files cannot be found', async () => MISSING.test(await row.innerText()), FOLLOW_TIMEOUT_MS, 250);
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
  });

  step('after a restart of the program the stored row still says the files cannot be found', async () => {
    await app.stop();
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    await page.goto(app.address);
    await openRelease();
    const panel = await openStep('upload');
    const last = lastRow(panel);
    await waitFor('the stored row', async () => (await last.count()) === 1 && MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    assert.doesNotMatch(await last.innerText(), /may not be in the client|gui: |core: /);

    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    await listed.getByRole('button', { name: new RegExp(FILM.title) }).click();
    const uploads = page.getByTestId('history-overview').getByTestId('history-upload');
    await waitFor('the stored upload in History', async () => (await uploads.allInnerTexts()).some((t) => MISSING.test(t)), FOLLOW_TIMEOUT_MS, 250);
  });

  step('the files put where the map points and checked again: the open row follows with no reload', async () => {
    await openRelease();
    const panel = await openStep('upload');
    const last = lastRow(panel);
    await last.waitFor();
    // A page that reloads loses this.
    await page.evaluate(() => {
      window.__sameDocument = true;
    });
    const file = releasePath;
    mkdirSync(join(clientView, RELEASE), { recursive: true });
    copyFileSync(file, join(clientView, RELEASE, basename(file)));
    await recheck(true);

    await waitFor('the row to follow the client', async () => !MISSING.test(await last.innerText()), FOLLOW_TIMEOUT_MS, 250);
    const text = await last.innerText();
    assert.match(text, /uploaded/, text);
    assert.doesNotMatch(text, /warnings|not seeding/, text);
    assert.equal(await page.evaluate(() => window.__sameDocument === true), true, 'the page was not reloaded');
    assert.deepEqual(unexpectedRequests(fakes), []);
  });
});
