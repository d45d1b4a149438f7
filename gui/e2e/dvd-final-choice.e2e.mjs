// A DVD's final choice said once, through the real program in browser mode: its menus captured
// before its frames (they share the stored choice), then its frames captured for the descriptions.
// The Screenshots panel ticks the frames, its heading counts them, the step says as many, a reload
// shows the same, and the upload takes them: the site gets a description with every one of them.
// The disc comes from the test kit's builders (make_e2e_discs); every outside service is a fake
// on 127.0.0.1 (fakes.mjs) but qBittorrent, which is real.
//
//   node dvd-final-choice.e2e.mjs <path to pomex> <path to make_e2e_discs> [<output folder>]
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit } from './kit/harness.mjs';
import { FILM } from './kit/fakes.mjs';
import { RELEASE_RUN, menuDVDRelease, openReleaseIn, openStep, previewWithIds, programMakerAndOutput, stepDone, waitFor } from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
const JOB_TIMEOUT_MS = 300_000;
const TRACKER = RELEASE_RUN.tracker;
const SCREENS = 2;
const RELEASE = 'Loopback.Meridian.2021.PAL.DVD-GRP';

const { bin, maker, outputDir } = programMakerAndOutput('dvd-final-choice.e2e.mjs', 'dvd-final-choice');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe("a DVD's final choice said once", () => {
  const r = menuDVDRelease(outputDir, { bin, maker, chromium, chromiumPath, tracker: TRACKER, screens: SCREENS, release: RELEASE });

  r.step('opens the DVD, previews its metadata and captures its menus first', async () => {
    await openReleaseIn(r.page, r.releasePath, TRACKER, JOB_TIMEOUT_MS);
    await previewWithIds(r.page, FILM, JOB_TIMEOUT_MS);
    const menus = await openStep(r.page, 'menus');
    await menus.getByTestId('menus-capture').click();
    await r.page.locator('[data-testid="step-menus"][data-state="running"]').waitFor({ timeout: UI_TIMEOUT_MS }).catch(() => undefined);
    await stepDone(r.page, 'menus', JOB_TIMEOUT_MS);
  });

  /** The panel's ticks, its heading's count and the step's words, which must all say the same. */
  async function saidChoice(shots) {
    await shots.getByTestId('shot-card').first().waitFor({ timeout: UI_TIMEOUT_MS });
    const ticked = await shots.locator('[data-testid="shot-card"][data-final="true"]').count();
    const heading = Number(await shots.getByTestId('shots-final-count').innerText());
    const status = (await r.page.getByTestId('step-status-screenshots').innerText()).trim();
    return { ticked, heading, status };
  }

  r.step('captures its frames for the descriptions: ticks, heading and step hold the frames alone', async () => {
    const shots = await openStep(r.page, 'screenshots');
    // The menus are no frames of the video: the panel opens with none chosen.
    assert.equal(await shots.getByTestId('shots-final-count').innerText(), '0');
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone(r.page, 'screenshots', JOB_TIMEOUT_MS);
    const said = await saidChoice(shots);
    assert.deepEqual([said.ticked, said.heading], [SCREENS, SCREENS], JSON.stringify(said));
    assert.match(said.status, new RegExp(`\\b${SCREENS}\\b`), said.status);
    assert.equal(await shots.getByTestId('shots-none-chosen').count(), 0);

    // Read again from the program's plan after a reload: the same choice.
    await r.page.reload();
    await r.page.locator('[data-testid="step-open"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });
    const again = await openStep(r.page, 'screenshots');
    await waitFor('the stored choice', async () => (await again.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS, 200);
    const reread = await saidChoice(again);
    assert.deepEqual([reread.ticked, reread.heading], [SCREENS, SCREENS], JSON.stringify(reread));
    await waitFor('the screenshots step as the program holds it', async () => (await r.stateOf('screenshots')) === 'done', JOB_TIMEOUT_MS, 200);
  });

  r.step('the upload takes the frames chosen: the site gets every one of them', async () => {
    const images = await openStep(r.page, 'images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS, 200);
    await images.getByTestId('images-upload').click();
    await stepDone(r.page, 'images', JOB_TIMEOUT_MS);
    const up = await openStep(r.page, 'upload');
    await up.getByTestId('upload-run').click();
    const yes = up.getByTestId('upload-confirm');
    await yes.waitFor();
    const asked = await up.getByTestId('upload-confirmation').innerText();
    assert.doesNotMatch(asked, /uploaded screenshots|No screenshots are chosen/, asked);
    await yes.click();
    await waitFor('the upload on the site', async () => r.fakes.unit3d.uploads.length === 1, JOB_TIMEOUT_MS);
    await waitFor('the upload to end', async () => ['done', 'warned', 'failed'].includes(await r.stateOf('upload')), JOB_TIMEOUT_MS, 200);
    assert.equal(await r.stateOf('upload'), 'done', (await r.page.getByTestId('step-status-upload').innerText()).trim());
    // Each frame of the choice went up to the image host and is in the description the site got.
    const description = String(r.fakes.unit3d.uploads[0].fields?.description ?? '');
    const frames = r.fakes.pixhost.uploads.filter((u) => !/menu/i.test(u.filename ?? ''));
    assert.equal(frames.length, SCREENS, r.fakes.pixhost.uploads.map((u) => u.filename).join(', '));
    for (const f of frames) assert.ok(description.includes(f.key), `${f.filename} (${f.key}) is not in the description: ${description}`);
    assert.deepEqual(r.pageErrors, []);
  });
});
