// A first start with no TMDB API key, through the real program in browser mode: the metadata
// preview of a release says at the Metadata step that the key is missing, on the step's line, in
// its warnings and on the ids line, each with a link that opens the key's field in Settings.
// Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node keys.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox, startProgram, writeSeedSettings } from './harness.mjs';
import { startCatchAllFake, startMetadataFake, startUnit3DFake } from './fakes.mjs';
import { makeRelease } from './media.mjs';
import { RELEASE_RUN, loopbackEndpoints, openStep, programAndOutput, stopReleaseRun, trackerSettingsLines } from './release-kit.mjs';

const OVERALL_LIMIT_MS = 10 * 60_000;
// A preview over a sanitizer build on a busy machine: a long bound that only ends a hung run.
const PREVIEW_TIMEOUT_MS = 240_000;
const { bin, outputDir } = programAndOutput('keys.e2e.mjs', 'keys');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('a first start without a TMDB key', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
    fakes.catchAll = await startCatchAllFake();
    const endpointsFile = join(sandbox.root, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
    // The main settings hold no key: as on a fresh home.
    writeSeedSettings(
      sandbox,
      [
        'main_settings:',
        '  update_notification: false',
        '  scene_detection: false',
        ...trackerSettingsLines(RELEASE_RUN.tracker, RELEASE_RUN.trackerKey, fakes),
        '',
      ].join('\n'),
    );
    releasePath = await makeRelease(join(sandbox.root, 'media', RELEASE_RUN.basename), RELEASE_RUN.basename, RELEASE_RUN.title);
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ browser, app }, fakes, sandbox));

  it('says at the Metadata step that the TMDB key is missing, and opens its field in Settings', async () => {
    try {
      await page.getByTestId('nav-release').click();
      await page.getByTestId('release-path').fill(releasePath);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
      const panel = await openStep(page, 'metadata');
      await panel.getByTestId('metadata-run').click();
      const status = page.getByTestId('step-status-metadata');
      await status.and(page.locator('[data-state="done"], [data-state="failed"], [data-state="blocked"]')).waitFor({ timeout: PREVIEW_TIMEOUT_MS });
      // The step line says what the program holds; the panel names the missing key.
      assert.notEqual((await status.innerText()).trim(), '');

      const warning = panel.getByTestId('metadata-key-warning').filter({ hasText: 'TMDB has no API key set' });
      await warning.waitFor();
      assert.equal(await warning.locator('a').first().getAttribute('href'), '#/settings/main_settings.tmdb_api');
      assert.match(await panel.getByTestId('metadata-ids').innerText(), /^No external ids found: TMDB has no API key set, so none were looked up\./);
      // Nothing was asked of TMDB.
      assert.equal(fakes.metadata.requests.filter((r) => r.path.startsWith('/3/')).length, 0);
      await page.screenshot({ path: join(outputDir, 'metadata-without-a-key.png'), fullPage: true });

      await panel.getByTestId('metadata-ids-key-setting').click();
      const field = page.getByTestId('setting-MainSettings-TMDBAPI');
      await field.waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'setting-MainSettings-TMDBAPI');
    } catch (err) {
      await page.screenshot({ path: join(outputDir, 'FAILED.png'), fullPage: true }).catch(() => undefined);
      err.message += `\n--- pomex output ---\n${app?.output() ?? ''}`;
      throw err;
    }
  });
});
