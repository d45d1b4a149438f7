// A Blu-ray folder's metadata preview canceled while the disc is read, through the real program in
// browser mode: the disc (made by make_e2e_discs) has its feature's first clip grown to a large
// sparse file, which the report reads to its last byte, so the read is still under way when
// Cancel is pressed. The panel says at once what stops, the step does not read done, the program
// lets go of the clip, no internal text reaches the screen, and with the clip back at its size a
// second preview runs to the end.
//
//   node disc-cancel.e2e.mjs <path to pomex> <path to make_e2e_discs> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readlinkSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { FILM } from './kit/fakes.mjs';
import { openStep, programMakerAndOutput, startDiscRun, startPreviewWithIds, stepDone, stepRunner, stepSettled, stopReleaseRun, waitFor } from './kit/release-kit.mjs';
import { writeDiscs } from './kit/media.mjs';

const OVERALL_LIMIT_MS = 10 * 60_000;
// Long bounds that only end a hung run on a sanitizer build of a busy machine.
const JOB_TIMEOUT_MS = 240_000;
// Sparse, so it takes no disc space; read to the end it would take minutes.
const GROWN_BYTES = 256 * 2 ** 30;
const CANCELING = 'Canceling: the reading of the disc stops at its next read; nothing of this preview is kept.';
const CANCELED = /^Metadata canceled: the release was not read to the end and nothing of it was kept; preview the metadata again to read it\.?$/;
// Layer prefixes, a bare context error, a bridge failure: words of the program, not of the user.
const INTERNAL_TEXT = /\b(gui|core|metadata|bdinfo|filesystem|api): |context (canceled|deadline)|Failed to fetch|bridge unreachable/;

const { bin, maker, outputDir } = programMakerAndOutput('disc-cancel.e2e.mjs', 'disc-cancel');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

/** Whether the process holds this file open. */
function holdsOpen(pid, file) {
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`) === file) return true;
    } catch {
      // Closed between the listing and the look.
    }
  }
  return false;
}

describe('a disc scan canceled', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const release = join(discRoot, 'bdmv', 'Loopback.Meridian.2021.BluRay-GRP');
  const clip = join(release, 'BDMV', 'STREAM', '00001.m2ts');
  let clipBytes = 0;
  const fakes = {};
  const run = {};
  const step = stepRunner(outputDir, fakes, () => run);

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(discRoot, { recursive: true });
    await writeDiscs(maker, discRoot, { only: 'E2EDiscs.Write' });
    clipBytes = statSync(clip).size;
    truncateSync(clip, GROWN_BYTES);
    await startDiscRun(run, bin, sandbox, fakes, { chromium, chromiumPath });
    await run.page.goto(run.app.address);
  });

  after(async () => {
    if (run.app) writeFileSync(join(outputDir, 'pomex-output.txt'), run.app.output());
    await stopReleaseRun(run, fakes, sandbox);
  });

  step('opens the Blu-ray folder and keeps its main playlist', async () => {
    const { page } = run;
    await page.getByTestId('nav-release').click();
    await page.getByTestId('step-open').click();
    await page.getByTestId('release-path').fill(release);
    await page.getByTestId('release-open').click();
    await stepDone(page, 'open', UI_TIMEOUT_MS);
    const panel = await openStep(page, 'playlists');
    await waitFor('the discovered playlists', async () => (await panel.getByTestId('playlist-row').count()) > 0, UI_TIMEOUT_MS, 200);
    await panel.getByTestId('playlists-save').click();
    await stepDone(page, 'playlists', UI_TIMEOUT_MS);
  });

  step('Cancel while the disc is read says at once what stops, and the step does not read done', async () => {
    const { page, app } = run;
    const panel = await startPreviewWithIds(page, FILM);
    const bar = panel.getByTestId('metadata-progress');
    // The read is under way: bytes counted on the bar, and the clip open in the program.
    await waitFor('the disc being read', async () => /^Reading the disc: /.test(await bar.innerText()) && holdsOpen(app.pid, clip), JOB_TIMEOUT_MS, 100);
    // The read may stop within a frame of the press: the page records what it showed, in order.
    await page.evaluate(() => {
      window.seenWhileCanceling = [];
      const record = () => {
        const note = document.querySelector('[data-testid="metadata-canceling"]')?.textContent ?? '';
        const state = document.querySelector('[data-testid="step-status-metadata"]')?.getAttribute('data-state');
        const cancel = document.querySelectorAll('[data-testid="metadata-cancel"]').length;
        const seen = JSON.stringify({ note, state, cancel });
        if (window.seenWhileCanceling.at(-1) !== seen) window.seenWhileCanceling.push(seen);
      };
      new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await panel.getByTestId('metadata-cancel').click();
    const ended = await stepSettled(page, 'metadata', UI_TIMEOUT_MS);
    const seen = (await page.evaluate(() => window.seenWhileCanceling)).map((s) => JSON.parse(s));
    // Said before the run answered, with Cancel gone at once.
    const said = seen.findIndex((s) => s.note === CANCELING);
    assert.ok(said >= 0, JSON.stringify(seen));
    assert.equal(seen[said].state, 'running', JSON.stringify(seen));
    assert.equal(seen[said].cancel, 0, JSON.stringify(seen));
    const status = await page.getByTestId('step-status-metadata').innerText();
    assert.notEqual(ended, 'done', status);
    // The state's label, then why.
    assert.match(status.trim().split('\n').at(-1).trim(), CANCELED, status);
    assert.equal(await panel.getByTestId('metadata-result').count(), 0, 'a preview is shown');
    assert.equal(await panel.getByTestId('metadata-canceling').count(), 0, 'the canceling note outlives the run');
    // Nothing goes on reading behind the answer.
    await waitFor('the clip let go', async () => !holdsOpen(app.pid, clip), UI_TIMEOUT_MS, 100);
    const tips = await page.locator('[title]').evaluateAll((els) => els.map((e) => e.getAttribute('title')).join('\n'));
    assert.doesNotMatch(`${await page.locator('body').innerText()}\n${tips}`, INTERNAL_TEXT);
  });

  step('a second preview, with the clip back at its size, runs to the end', async () => {
    const { page } = run;
    truncateSync(clip, clipBytes);
    const panel = await openStep(page, 'metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDone(page, 'metadata', JOB_TIMEOUT_MS);
    const name = (await panel.getByTestId('metadata-release-name').innerText()).trim();
    assert.match(name, /^Loopback Meridian 2021 1080p Blu-ray AVC DD 5\.1-GRP$/);
    assert.equal(await panel.getByTestId('metadata-canceling').count(), 0);
    assert.doesNotMatch(await page.locator('body').innerText(), INTERNAL_TEXT);
  });
});
