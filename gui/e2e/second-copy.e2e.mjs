// A second copy is known by what the release is, through the real program in browser mode: a film
// uploaded as its file, then the folder that holds it opened as a release of its own. Nothing of
// the folder's path was ever uploaded, yet the confirmation says the site holds these files and
// names the first upload (when, as which path), and the button asks "anyway". Every outside
// service is a fake on 127.0.0.1 (fakes.mjs) but qBittorrent, which is real.
//
//   node second-copy.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  browserOn,
  confirmUploadTo,
  clientSettingsLines,
  mainSettingsLines,
  openReleaseIn,
  openStep as openStepOf,
  previewWithIds,
  programAndOutput,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  trackerSettingsLines,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;

const { trackerKey: TRACKER_KEY } = RELEASE_RUN;
const TRACKER = 'AITHER';
const { bin, outputDir } = programAndOutput('second-copy.e2e.mjs', 'second-copy');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

function settingsYaml({ metadata, unit3d, catchAll, qbit }) {
  return [
    ...mainSettingsLines(metadata),
    'screenshot_handling:',
    '  min_successful_image_uploads: 0',
    ...trackerSettingsLines(TRACKER, TRACKER_KEY, { unit3d, catchAll }),
    ...clientSettingsLines(qbit, 'qbittorrent'),
    '',
  ].join('\n');
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

describe('a second copy is known by what the release is', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let filePath = '';

  const openStep = (id) => openStepOf(page, id);
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath: filePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    ({ browser, page } = await browserOn(chromium, chromiumPath, sandbox, app));
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step(`the film's file is uploaded to ${TRACKER}`, async () => {
    await openReleaseIn(page, filePath, TRACKER, UI_TIMEOUT_MS);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const row = await confirmUploadTo(page, panel, TRACKER, JOB_TIMEOUT_MS);
    assert.notEqual(await row.getAttribute('data-status'), 'failed', await row.innerText());
    assert.equal(fakes.unit3d.uploads.length, 1);
  });

  step('the folder that holds it, opened as a release, asks before a second copy and names the first upload', async () => {
    const folder = dirname(filePath);
    await openReleaseIn(page, folder, TRACKER, UI_TIMEOUT_MS);
    // Nothing was uploaded as this path: the Upload step has no record of it.
    assert.equal(await page.getByTestId('step-upload').getAttribute('data-state'), 'idle');
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const confirmation = panel.getByTestId('upload-confirmation');
    await confirmation.waitFor();
    const said = new RegExp(`These files were uploaded to ${TRACKER} before on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC, as ${escaped(filePath)}: uploading them again makes a second copy there\\.`);
    assert.match(await panel.getByTestId('upload-warnings').innerText(), said);
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), `Upload to ${TRACKER} anyway`);
    await panel.getByTestId('upload-confirm-cancel').click();
    await confirmation.waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 1, 'nothing more reached the site');
  });

  step('the file itself says its own upload, not a second copy of another path', async () => {
    await openReleaseIn(page, filePath, TRACKER, UI_TIMEOUT_MS);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const warnings = await panel.getByTestId('upload-warnings').innerText();
    assert.match(warnings, new RegExp(`This release was uploaded to ${TRACKER} before`));
    assert.doesNotMatch(warnings, /These files were uploaded/);
    await panel.getByTestId('upload-confirm-cancel').click();
    assert.equal(fakes.unit3d.uploads.length, 1);
  });
});
