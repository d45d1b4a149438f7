// The step shows what went out, through the real program in browser mode: a film's frames chosen,
// their images uploaded, its description built and dry-run; then the final choice changed for a
// frame captured since, and the upload confirmed anyway. The upload makes the new frame's link and
// builds the description again; the Description step then reads done and shows the description
// the site received (with the link of the new frame), and so it does after a reload. Every outside
// service is a fake on 127.0.0.1 (fakes.mjs) but qBittorrent, which is real.
//
//   node sent-description.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  browserOn,
  captureAndUploadImages,
  confirmUploadTo,
  openReleaseIn,
  openStep as openStepOf,
  previewWithIds,
  programAndOutput,
  releaseRunSettings,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const SCREENS = 2;
const TRACKER = 'AITHER';
// A frame at a time no suggested point takes (the clip is 12 s long).
const LATER_TIME = '4.25';
const { trackerKey: TRACKER_KEY } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('sent-description.e2e.mjs', 'sent-description');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('the Description step shows what the upload sent', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  const pageErrors = [];
  // The picture of the frame chosen after the dry run, as the image host keeps it.
  let laterKey = '';

  const openStep = (id) => openStepOf(page, id);
  const stepDone = (id) => stepDoneOf(page, id, JOB_TIMEOUT_MS);
  const stateOf = (id) => page.getByTestId(`step-${id}`).getAttribute('data-state');
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const shotCards = (shots) => shots.getByTestId('shot-card').evaluateAll((cards) => cards.map((c) => ({ path: c.dataset.path, final: c.dataset.final === 'true' })));
  const hostKeys = (text) => [...new Set(text.match(/\d+_[0-9a-f]{12}\.png/g) ?? [])].sort();

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, releaseRunSettings(TRACKER, [], SCREENS)));
    ({ browser, page } = await browserOn(chromium, chromiumPath, sandbox, app, pageErrors));
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('frames chosen, their images uploaded, the description built and dry-run', async () => {
    await openReleaseIn(page, releasePath, TRACKER, JOB_TIMEOUT_MS);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    await captureAndUploadImages(page, SCREENS, JOB_TIMEOUT_MS);
    const desc = await openStep('description');
    await desc.getByTestId('desc-build').click();
    await stepDone('description');
    const dry = await openStep('dryrun');
    await dry.getByTestId('dryrun-noseed').check();
    await dry.getByTestId('dryrun-run').click();
    await stepDone('dryrun');
    assert.equal(fakes.unit3d.uploads.length, 0);
  });

  step('a frame captured since takes the place of one chosen: the description is to be built again', async () => {
    const shots = await openStep('screenshots');
    const before = new Set((await shotCards(shots)).map((c) => c.path));
    await shots.getByTestId('shots-time').fill(LATER_TIME);
    await shots.getByTestId('shots-add').click();
    await shots.getByTestId('shots-capture').click();
    const later = await waitFor('the later frame', async () => (await shotCards(shots)).find((c) => !before.has(c.path)), JOB_TIMEOUT_MS, 200);
    const chosen = (await shotCards(shots)).filter((c) => c.final);
    const card = (path) => shots.locator(`[data-testid="shot-card"][data-path="${path}"]`).getByTestId('shot-final');
    await card(chosen[0].path).uncheck();
    await card(later.path).check();
    await shots.getByTestId('shots-save-final').click();
    await waitFor('the final choice saved', async () => await shots.getByTestId('shots-save-final').isDisabled(), UI_TIMEOUT_MS, 200);
    await waitFor('the description to be built again', async () => (await stateOf('description')) === 'stale', UI_TIMEOUT_MS, 200);
  });

  step('the upload, confirmed anyway, sends a description it built with the new frame', async () => {
    const hosted = fakes.pixhost.uploads.length;
    const up = await openStep('upload');
    await up.getByTestId('upload-run').click();
    // No text of the user's is saved: the confirmation says the site gets one the upload builds.
    assert.equal(await up.getByTestId('upload-description-texts').innerText(), `${TRACKER} gets a description built for it.`);
    const row = await confirmUploadTo(page, up, TRACKER, JOB_TIMEOUT_MS);
    assert.notEqual(await row.getAttribute('data-status'), 'failed', await row.innerText());
    assert.equal(fakes.unit3d.uploads.length, 1);
    const made = fakes.pixhost.uploads.slice(hosted).map((u) => u.key);
    assert.equal(made.length, 1, `the upload made ${made.length} links`);
    laterKey = made[0];
    const sent = String(fakes.unit3d.uploads[0].fields?.description ?? '');
    assert.ok(sent.includes(laterKey), `the site's description lacks the new frame: ${sent.slice(0, 2000)}`);
    assert.equal(hostKeys(sent).length, SCREENS, sent.slice(0, 2000));
  });

  /** The Description step reads done and its panel shows what the site received. */
  async function showsWhatWentOut() {
    const sent = String(fakes.unit3d.uploads[0].fields?.description ?? '').trim();
    await waitFor('the description step done', async () => (await stateOf('description')) === 'done', JOB_TIMEOUT_MS, 200);
    const desc = await openStep('description');
    const bbcode = desc.getByTestId('desc-bbcode').first();
    await bbcode.waitFor({ timeout: UI_TIMEOUT_MS });
    const shown = (await bbcode.innerText()).trim();
    assert.deepEqual(hostKeys(shown), hostKeys(sent), shown.slice(0, 2000));
    assert.ok(shown.includes(laterKey), shown.slice(0, 2000));
    assert.equal(shown, sent);
  }

  step('the Description step shows the description the site received', async () => {
    await showsWhatWentOut();
  });

  step('and so it does after a reload', async () => {
    await page.reload();
    await openReleaseIn(page, releasePath, TRACKER, JOB_TIMEOUT_MS);
    await showsWhatWentOut();
    assert.deepEqual(pageErrors, []);
  });
});
