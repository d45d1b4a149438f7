// A DVD with menus from capture to upload through the real program in browser mode: its frames
// and its menus captured, both steps read done, and so do the images, the description and the
// dry run after them; the upload is then offered with nothing to agree to "anyway", and the site
// and qBittorrent get it. The disc comes from the test kit's builders (make_e2e_discs); every
// outside service is a fake on 127.0.0.1 (fakes.mjs) but qBittorrent, which is real.
//
//   node dvd.e2e.mjs <path to pomex> <path to make_e2e_discs> [<output folder>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { FILM } from './kit/fakes.mjs';
import { MENU_DVD_NAME, RELEASE_RUN, browserOn, menuDVDPath, openStep, previewWithIds, programMakerAndOutput, startMenuDVDRun, stepDone, stepRunner, stopReleaseRun, waitFor } from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
const JOB_TIMEOUT_MS = 300_000;
const TRACKER = RELEASE_RUN.tracker;
const SCREENS = 2;

const { bin, maker, outputDir } = programMakerAndOutput('dvd.e2e.mjs', 'dvd');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('a DVD with menus from capture to upload', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const releasePath = menuDVDPath(discRoot);
  const fakes = {};
  const run = {};
  let qbit = null;
  let app = null;
  let browser = null;
  let page = null;
  const pageErrors = [];
  const step = stepRunner(outputDir, fakes, () => ({ page, app: run.app }));
  const stateOf = (id) => page.getByTestId(`step-${id}`).getAttribute('data-state');

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    ({ app, qbit } = await startMenuDVDRun(run, fakes, { bin, maker, sandbox, discRoot, tracker: TRACKER, screens: SCREENS }));
    ({ browser, page } = await browserOn(chromium, chromiumPath, sandbox, app, pageErrors));
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('opens the DVD and previews its metadata', async () => {
    await page.getByTestId('release-path').fill(releasePath);
    const field = page.getByTestId('release-trackers');
    await waitFor('the default tracker', async () => (await field.inputValue()).trim() !== '', UI_TIMEOUT_MS, 100);
    await field.fill(TRACKER);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(await page.getByTestId('step-menus').count(), 1, 'a DVD shows its menus step');
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
  });

  step('captures its frames and its menus: both steps read done', async () => {
    const shots = await openStep(page, 'screenshots');
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone(page, 'screenshots', JOB_TIMEOUT_MS);
    const menus = await openStep(page, 'menus');
    await menus.getByTestId('menus-capture').click();
    await page.locator('[data-testid="step-menus"][data-state="running"]').waitFor({ timeout: UI_TIMEOUT_MS }).catch(() => undefined);
    await stepDone(page, 'menus', JOB_TIMEOUT_MS);
  });

  step('uploads the images, builds the description, searches for duplicates and dry-runs: each reads done', async () => {
    const images = await openStep(page, 'images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS, 200);
    await images.getByTestId('images-upload').click();
    await stepDone(page, 'images', JOB_TIMEOUT_MS);
    assert.ok(fakes.pixhost.uploads.length >= SCREENS, `${fakes.pixhost.uploads.length} images reached the host`);
    const desc = await openStep(page, 'description');
    await desc.getByTestId('desc-build').click();
    await stepDone(page, 'description', JOB_TIMEOUT_MS);
    const dupes = await openStep(page, 'dupes');
    await dupes.getByTestId('dupes-run').click();
    await stepDone(page, 'dupes', JOB_TIMEOUT_MS);
    const dry = await openStep(page, 'dryrun');
    await dry.getByTestId('dryrun-run').click();
    await stepDone(page, 'dryrun', JOB_TIMEOUT_MS);
    for (const id of ['metadata', 'screenshots', 'menus', 'images', 'description', 'dupes', 'dryrun']) assert.equal(await stateOf(id), 'done', id);
    assert.equal(fakes.unit3d.uploads.length, 0, 'a dry run sent an upload');
  });

  step('uploads with nothing to agree to "anyway": the site and qBittorrent get it', async () => {
    const up = await openStep(page, 'upload');
    await up.getByTestId('upload-run').click();
    const yes = up.getByTestId('upload-confirm');
    await yes.waitFor();
    assert.doesNotMatch(await yes.innerText(), /anyway/i, await up.getByTestId('upload-confirmation').innerText());
    assert.equal(await up.getByTestId('upload-warnings').count(), 0, await up.innerText());
    await yes.click();
    await waitFor('the upload on the site', async () => fakes.unit3d.uploads.length === 1, JOB_TIMEOUT_MS);
    const sent = fakes.unit3d.uploads[0];
    assert.ok(sent.files?.torrent, 'the site got no torrent');
    await waitFor('the upload to end', async () => ['done', 'warned', 'failed'].includes(await stateOf('upload')), JOB_TIMEOUT_MS, 200);
    const held = await waitFor('the torrent in qBittorrent', async () => {
      const list = await run.qbit.api('torrents/info');
      return list.length === 1 && list[0];
    }, JOB_TIMEOUT_MS, 500);
    assert.equal(held.name, MENU_DVD_NAME, JSON.stringify(held));
    assert.equal(await stateOf('upload'), 'done', (await page.getByTestId('step-status-upload').innerText()).trim());
    assert.deepEqual(pageErrors, []);
  });
});
