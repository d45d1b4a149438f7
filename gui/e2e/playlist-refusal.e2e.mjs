// A Blu-ray playlist choice the program refuses, through the real program in browser mode: the
// disc (made by make_e2e_discs) has its feature's second clip emptied, and both playlists play it,
// so no screenshot can be captured from either. Saving one answers with the refusal and stores
// nothing, a reload finds no stored choice, and the Screenshots step says why nothing can be
// captured yet instead of speaking of stored screenshots.
//
//   node playlist-refusal.e2e.mjs <path to pomex> <path to make_e2e_discs> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { openStep, programMakerAndOutput, startDiscRun, stepRunner, stopReleaseRun, waitFor } from './kit/release-kit.mjs';
import { writeDiscs } from './kit/media.mjs';

const OVERALL_LIMIT_MS = 10 * 60_000;
const REFUSED = /^This choice was not stored: “00000\.mpls plays 00002\.m2ts, which is an empty file, so no screenshot can be captured from it; choose another playlist”$/;

const { bin, maker, outputDir } = programMakerAndOutput('playlist-refusal.e2e.mjs', 'playlist-refusal');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('a refused playlist choice', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const release = join(discRoot, 'bdmv', 'Loopback.Meridian.2021.BluRay-GRP');
  const fakes = {};
  const run = {};
  const pageErrors = [];
  const step = stepRunner(outputDir, fakes, () => run);

  async function openRelease() {
    const { page } = run;
    await page.getByTestId('nav-release').click();
    await page.getByTestId('step-open').click();
    await page.getByTestId('release-path').fill(release);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor({ timeout: UI_TIMEOUT_MS });
    const panel = await openStep(page, 'playlists');
    await waitFor('the discovered playlists', async () => (await panel.getByTestId('playlist-row').count()) === 2, UI_TIMEOUT_MS, 200);
    return panel;
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(discRoot, { recursive: true });
    await writeDiscs(maker, discRoot, { only: 'E2EDiscs.Write' });
    // The copies of the disc share its files: this one's clip is emptied alone.
    const clip = join(release, 'BDMV', 'STREAM', '00002.m2ts');
    unlinkSync(clip);
    writeFileSync(clip, '');
    await startDiscRun(run, bin, sandbox, fakes, { chromium, chromiumPath });
    run.page.on('pageerror', (err) => pageErrors.push(String(err)));
    await run.page.goto(run.app.address);
  });

  after(async () => {
    if (run.app) writeFileSync(join(outputDir, 'pomex-output.txt'), run.app.output());
    await stopReleaseRun(run, fakes, sandbox);
  });

  step('answers the save of a refused playlist with the refusal and stores nothing', async () => {
    const { page, app } = run;
    const panel = await openRelease();
    const row = (file) => panel.locator(`[data-testid="playlist-row"][data-file="${file}"]`).getByRole('checkbox');
    await row('00000.mpls').check();
    await row('00001.mpls').uncheck();
    await panel.getByTestId('playlists-save').click();
    const said = panel.getByRole('alert');
    await said.waitFor();
    assert.match((await said.innerText()).trim(), REFUSED);
    assert.equal(await panel.getByTestId('playlists-stored').count(), 0);
    assert.equal(await panel.getByTestId('playlists-notice').count(), 0, 'a refused choice reads saved');
    // The step stands as it did: no choice is made.
    await waitFor('the Playlists step to stand unchosen', async () => (await page.getByTestId('step-playlists').getAttribute('data-state')) === 'idle', UI_TIMEOUT_MS, 200);
    await assert.rejects(callMethod(app, 'LoadPlaylistSelection', `${release}/BDMV`), /not found/);
  });

  step('finds no stored choice after a reload, and Screenshots says why nothing can be captured', async () => {
    const { page } = run;
    await page.reload();
    const panel = await openRelease();
    await panel.getByTestId('playlists-stored-note').waitFor();
    assert.equal(await panel.getByTestId('playlists-stored').count(), 0, 'the refused choice survived the reload');
    const shots = await openStep(page, 'screenshots');
    const why = shots.getByTestId('shots-needs-playlists');
    await why.waitFor();
    assert.match(await why.innerText(), /^No screenshots can be captured yet: no playlist of this disc is chosen\./);
    assert.equal(await shots.getByTestId('shots-stored-only').count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
