// A first start with no TMDB API key, through the real program in browser mode: the metadata
// preview of a release says at the Metadata step that the key is missing, on the step's line, in
// its warnings and on the ids line, each with a link that opens the key's field in Settings. Then
// a film goes from Open to the dry run with the keyboard alone: a step's button keeps the focus
// while it works, the focus lands one Shift+Tab from Next when the work ends, and Next takes it to
// the step it opens, so a second Enter never skips that step.
// Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node keys.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { UI_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, loadBrowserKit, launchBrowser, makeSandbox, startProgram, writeSeedSettings } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { makeRelease } from './kit/media.mjs';
import { RELEASE_RUN, loopbackEndpoints, openStep, programAndOutput, screenshotSettingsLines, stopReleaseRun, trackerSettingsLines, waitFor } from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 10 * 60_000;
// A preview (or any step's work) over a sanitizer build on a busy machine: a long bound that only
// ends a hung run.
const PREVIEW_TIMEOUT_MS = 240_000;
// The film the keyboard takes through the steps: another release, so that no step is done yet.
const KEYBOARD_FILM = 'Loopback.Keyboard.2021.1080p.WEB-DL.AAC2.0.H.264-LOOPB';
const SCREENS = 2;
// Presses of Tab (or Shift+Tab) from where the focus is when a step's work ends to the next
// thing to press; before, the focus fell to the page and it took 16 to 37.
const TABS_TO_NEXT = 2;
// From the path field, after Open, past the release's options (to the external ids, and from
// them to Next).
const TABS_AFTER_OPEN = 10;
const { bin, outputDir } = programAndOutput('keys.e2e.mjs', 'keys');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

/** The test id of the element that has the focus, else its tag name. */
const focusedOn = (page) => page.evaluate(() => document.activeElement?.dataset?.testid || document.activeElement?.tagName || '');

/** Presses `key` until the focus is on `testid` (or on what `selector` matches); answers how many presses it took. */
async function pressTo(page, testid, key, max, selector = `[data-testid="${testid}"]`) {
  for (let n = 0; ; n++) {
    if (await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector)) return n;
    if (n === max) assert.fail(`${testid} is not reached within ${max} presses of ${key}: the focus is on ${await focusedOn(page)}`);
    await page.keyboard.press(key);
  }
}

/** Waits until the focus is on `testid`, and says where it is if it never gets there. */
async function focusReaches(page, testid, timeout = UI_TIMEOUT_MS) {
  try {
    await page.waitForFunction((id) => document.activeElement?.dataset?.testid === id, testid, { timeout, polling: 100 });
  } catch {
    assert.fail(`the focus did not reach ${testid}: it is on ${await focusedOn(page)}`);
  }
}

/** Notes each time the focus falls to the page itself, by the element it left. */
async function watchFocusDrops(page) {
  await page.evaluate(() => {
    window.focusDrops = [];
    document.addEventListener(
      'focusout',
      (e) => {
        const left = e.target?.dataset?.testid || e.target?.tagName;
        setTimeout(() => {
          if (!document.activeElement || document.activeElement === document.body) window.focusDrops.push(left);
        }, 0);
      },
      true,
    );
  });
}

describe('a first start without a TMDB key', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  let keyboardFilm = '';

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
    fakes.catchAll = await startCatchAllFake();
    fakes.pixhost = await startImageHostFake();
    const endpointsFile = join(sandbox.root, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
    // The main settings hold no key: as on a fresh home.
    writeSeedSettings(
      sandbox,
      [
        'main_settings:',
        '  update_notification: false',
        '  scene_detection: false',
        ...screenshotSettingsLines(SCREENS),
        ...trackerSettingsLines(RELEASE_RUN.tracker, RELEASE_RUN.trackerKey, fakes),
        ...UNREACHABLE_CLIENT_LINES,
        '',
      ].join('\n'),
    );
    releasePath = await makeRelease(join(sandbox.root, 'media', RELEASE_RUN.basename), RELEASE_RUN.basename, RELEASE_RUN.title);
    keyboardFilm = await makeRelease(join(sandbox.root, 'media', KEYBOARD_FILM), KEYBOARD_FILM, 'Loopback Keyboard');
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

  it('takes a film from Open to the dry run with the keyboard alone, a few Tabs between steps', async () => {
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    const kb = await context.newPage();
    const tabs = {};
    try {
      // The key set where the first start pointed to, so that the tracker gets the film's facts.
      await kb.goto(`${app.address}#/settings/main_settings.tmdb_api`);
      await kb.getByTestId('setting-MainSettings-TMDBAPI').fill(fakes.metadata.tmdbKey);
      await kb.getByTestId('settings-save').click();
      await kb.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
      await kb.goto(`${app.address}#/release`);
      await kb.getByTestId('release-path').waitFor();
      await kb.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await watchFocusDrops(kb);
      tabs.toPath = await pressTo(kb, 'release-path', 'Tab', 20);
      await kb.keyboard.type(keyboardFilm);
      await kb.keyboard.press('Enter');
      await kb.locator('[data-testid="step-open"][data-state="done"]').waitFor();
      // The settings name the tracker as a default; the release takes it.
      await waitFor('the default tracker in the trackers field', async () => (await kb.getByTestId('release-trackers').inputValue()).includes(RELEASE_RUN.tracker), 30_000, 200);
      // The fake knows the film by its ids only: they are typed in.
      await pressTo(kb, 'the external ids', 'Tab', TABS_AFTER_OPEN, '[data-testid="release-ids"] > summary');
      await kb.keyboard.press('Enter');
      await pressTo(kb, 'id-override-TMDBID', 'Tab', 1);
      await kb.keyboard.type(String(FILM.tmdbId));
      await pressTo(kb, 'id-override-IMDBID', 'Tab', 1);
      await kb.keyboard.type(FILM.imdbText);
      tabs.open = await pressTo(kb, 'step-next', 'Tab', TABS_AFTER_OPEN);

      // Enter twice on Next: the second press lands in the step Next opened, never on the next one.
      await kb.keyboard.press('Enter');
      await kb.keyboard.press('Enter');
      assert.equal(await kb.getByTestId('step-metadata').getAttribute('aria-selected'), 'true', `the step shown is ${await kb.locator('[role="tab"][aria-selected="true"]').getAttribute('data-testid')}`);
      // The second Enter came before the focus reached the preview's button, or started the
      // preview (which may be over by now).
      await kb.waitForFunction(
        () => document.activeElement?.dataset?.testid === 'metadata-run' || document.querySelector('[data-testid="step-status-metadata"]')?.dataset.state !== 'idle',
        undefined,
        { polling: 100 },
      );
      if ((await kb.getByTestId('step-status-metadata').getAttribute('data-state')) === 'idle') {
        await focusReaches(kb, 'metadata-run');
        await kb.locator('[data-testid="metadata-run"]:not([aria-disabled])').waitFor();
        await kb.keyboard.press('Enter');
      }

      // Each step of the film's road and the button that does its work.
      const road = Object.entries({ metadata: 'metadata-run', screenshots: 'shots-capture', images: 'images-upload', description: 'desc-build', dupes: 'dupes-run', dryrun: 'dryrun-run' });
      for (const [i, [id, action]] of road.entries()) {
        const step = { id, action };
        if (i > 0) {
          // Next took the focus to the step it opened: its button is pressed where it lands.
          await kb.keyboard.press('Enter');
          assert.equal(await kb.getByTestId(`step-${step.id}`).getAttribute('aria-selected'), 'true', `Next did not open ${step.id}`);
          await focusReaches(kb, step.action);
          // A panel that loads again after it opened makes its button busy meanwhile.
          await kb.locator(`[data-testid="${step.action}"]:not([aria-disabled])`).waitFor();
          await kb.keyboard.press('Enter');
        }
        const status = kb.getByTestId(`step-status-${step.id}`);
        await status.and(kb.locator('[data-state="done"], [data-state="warned"], [data-state="failed"], [data-state="blocked"]')).waitFor({ timeout: PREVIEW_TIMEOUT_MS });
        assert.equal(await status.getAttribute('data-state'), 'done', `${step.id}: ${await status.innerText()}`);
        // The work over, the focus is on the step's line, which says how it went.
        await focusReaches(kb, `step-status-${step.id}`, 5000);
        tabs[step.id] = await pressTo(kb, 'step-next', 'Shift+Tab', TABS_TO_NEXT);
      }
      // A step's key takes the focus to the step it chose, not left in the bar above.
      await kb.keyboard.press('Alt+Shift+Digit2');
      assert.equal(await kb.getByTestId('step-metadata').getAttribute('aria-selected'), 'true', 'Alt+Shift+2 did not choose Metadata');
      await kb.waitForFunction(() => ['metadata-run', 'step-status-metadata'].includes(document.activeElement?.dataset?.testid ?? ''), undefined, { polling: 100, timeout: UI_TIMEOUT_MS }).catch(async () => {
        assert.fail(`Alt+Shift+2 left the focus on ${await focusedOn(kb)}`);
      });
      assert.deepEqual(await kb.evaluate(() => window.focusDrops), [], 'the focus fell to the page');
      await kb.screenshot({ path: join(outputDir, 'keyboard-dry-run.png'), fullPage: true });
      console.log(`Tabs between steps: ${JSON.stringify(tabs)}`);
    } catch (err) {
      await kb.screenshot({ path: join(outputDir, 'FAILED-keyboard.png'), fullPage: true }).catch(() => undefined);
      err.message += `\nTabs so far: ${JSON.stringify(tabs)}\n--- pomex output ---\n${app?.output() ?? ''}`;
      throw err;
    } finally {
      await context.close();
    }
  });
});
