// The release screen draws what the program holds and keeps nothing of its own, through the real
// program in browser mode: opening Description builds nothing, and with no uploaded screenshots
// neither Description nor the dry run reads done, and the upload is refused after a reload too;
// a tracker name no tracker has, typed after Open, is named at Trackers and no dry run reads done
// for it; the Images panel follows a new choice and a new capture without Refresh; six tabs share
// the program, and the first hears the sixth's preview; a canceled dry run says
// so in words, with no internal text on any screen; the program stopped under the open page is
// said so, and no step reads running; started again, it shows the ids the release was worked on
// with. Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node page.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, findSetting, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  openReleaseIn,
  openStep as openStepOf,
  programAndOutput,
  releaseRunSettings,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  stepSettled,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const SCREENS = 2;
// A change made in one tab shows in another open on the same release; only a hung stream takes
// this long (bench/tab-hearing times how soon).
const OTHER_TAB_MS = UI_TIMEOUT_MS;
// A browser opens at most six connections to one host: six tabs, each with its calls.
const TABS = 6;
// Long enough for Cancel to land while the dry run waits on the site's lists.
const SLOW_LISTS_MS = 8000;
const TRACKER = 'AITHER';
const OTHER = 'LDU';
const NOT_RUNNING = 'pomex is not running: start it again';
const CANCELED = 'Dry run canceled: nothing was sent to the trackers';
const INTERNAL_TEXT = /gui: core:|context canceled|Failed to fetch|bridge unreachable/i;
const { trackerKey: TRACKER_KEY } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('page.e2e.mjs', 'page');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

const settingsYaml = releaseRunSettings(TRACKER, [OTHER], SCREENS);

describe('the page draws what the program holds', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let context = null;
  let page = null;
  let releasePath = '';
  // Presses of the Images panel's Refresh: none is made.
  let refreshes = 0;
  const pageErrors = [];

  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  // Each settings step runs on a line of its own: no later step stands on how it ended.
  const settingsStep = (name, body) => stepRunner(outputDir, fakes, () => ({ page, app }))(name, body);
  const stateIn = (p, id) => p.getByTestId(`step-${id}`).getAttribute('data-state');
  const noteIn = async (p, id) => ((await p.getByTestId(`step-${id}`).getAttribute('title')) ?? '').replace(/^[^·]*·\s*/, '').trim();
  /** Waits until a step no longer runs, and answers its state. */
  const settled = (id, p = page) => stepSettled(p, id, JOB_TIMEOUT_MS);

  async function newTab() {
    const p = await context.newPage();
    p.on('pageerror', (err) => pageErrors.push(String(err)));
    await p.goto(app.address);
    return p;
  }

  const openRelease = (p = page, trackers = TRACKER) => openReleaseIn(p, releasePath, trackers, JOB_TIMEOUT_MS);

  async function typeIds(p = page, tmdb = FILM.tmdbId, imdb = FILM.imdbText) {
    await p.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await p.getByTestId('id-override-TMDBID').fill(String(tmdb));
    await p.getByTestId('id-override-IMDBID').fill(imdb);
  }

  async function previewMetadata(p = page) {
    await typeIds(p);
    const panel = await openStepOf(p, 'metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDoneOf(p, 'metadata', JOB_TIMEOUT_MS);
  }

  async function startDryRun() {
    const panel = await openStepOf(page, 'dryrun');
    await panel.getByTestId('dryrun-noseed').check();
    await panel.getByTestId('dryrun-run').click();
    return panel;
  }

  /** The upload candidates as the program lists them for the ids typed. */
  async function programCandidates() {
    const list = await callMethod(app, 'ListUploadCandidates', releasePath, { TMDBID: FILM.tmdbId, IMDBID: FILM.imdbId }, null);
    return (list ?? []).map((c) => c.Path).sort();
  }

  async function shownCandidates() {
    return (await page.getByTestId('step-panel-images').getByTestId('image-candidate').evaluateAll((cards) => cards.map((c) => c.dataset.path))).sort();
  }

  /**
   * Waits until the Images panel lists what the program lists, every frame of its final choice
   * ticked, with no Refresh pressed: a capture and the save of its final choice are two changes,
   * and the panel is read between them.
   */
  async function imagesFollowProgram(what) {
    const refresh = refreshes;
    let seen = '';
    await waitFor(what, async () => {
      const [shown, held] = [await shownCandidates(), await programCandidates()];
      seen = `${await page.getByTestId('images-upload').innerText()} of ${held.length}: ${shown.join(' ')}`;
      return JSON.stringify(shown) === JSON.stringify(held) && held.length > 0 && new RegExp(`^Upload ${held.length} image`).test(seen);
    }, UI_TIMEOUT_MS, 200).catch((err) => {
      err.message += ` (the panel: ${seen})`;
      throw err;
    });
    assert.equal(refreshes, refresh);
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    // Each tab counts the event streams it holds open, for the six tabs' step.
    await context.addInitScript(() => {
      const Real = window.EventSource;
      window.pomexOpenStreams = 0;
      window.EventSource = class extends Real {
        constructor(...args) {
          super(...args);
          window.pomexOpenStreams += 1;
        }
        close() {
          if (this.readyState !== 2) window.pomexOpenStreams -= 1;
          super.close();
        }
      };
    });
    page = await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(String(err)));
    // Refresh is never pressed here: a click on it would be counted.
    await page.exposeBinding('pomexRefreshPressed', () => (refreshes += 1));
    await page.addInitScript(() => {
      document.addEventListener('click', (e) => {
        if (e.target instanceof Element && e.target.closest('[data-testid="images-refresh"]')) void window.pomexRefreshPressed();
      }, true);
    });
    await page.goto(app.address);
  });

  after(() => {
    if (process.env.POMEX_E2E_SHOW_OUTPUT) console.log(app?.output());
    return stopReleaseRun({ ...run, app, browser }, fakes, sandbox);
  });

  step('"AITHERLDU" is named at Trackers as it is typed, before Open and after a failed Open, and the words go once it is mended', async () => {
    await page.getByTestId('nav-release').click();
    const trackers = page.getByTestId('release-trackers');
    const said = page.getByTestId('release-trackers-error');
    await trackers.fill(`${TRACKER}${OTHER}`);
    await trackers.press('Tab');
    await said.waitFor();
    assert.equal((await said.innerText()).trim(), `${TRACKER}${OTHER} is not a tracker pomex knows.`);
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="failed"]').waitFor();
    // The Open step says why, not only that it did not open.
    assert.equal(await noteIn(page, 'open'), 'The release did not open: mend the trackers above and press Open.');
    await trackers.fill(`${TRACKER}, ${OTHER}`);
    await said.waitFor({ state: 'detached' });
    assert.equal(await trackers.getAttribute('aria-invalid'), 'false');
  });

  step('the release\'s folder renamed while open: Metadata says so in words, with no package of the program named', async () => {
    await openRelease();
    const folder = dirname(releasePath);
    const moved = `${folder}.renamed`;
    renameSync(folder, moved);
    try {
      await typeIds();
      const panel = await openStepOf(page, 'metadata');
      await panel.getByTestId('metadata-run').click();
      assert.equal(await settled('metadata'), 'failed', await noteIn(page, 'metadata'));
      const said = await noteIn(page, 'metadata');
      assert.doesNotMatch(said, /(^|[:(] ?)[a-z]+: /, said);
      assert.ok(said.includes(folder), said);
      assert.match(said, / is not there any more \(moved, renamed or deleted since the release was opened\): open the release again from where it is now/, said);
    } finally {
      renameSync(moved, folder);
    }
  });

  step('opening Description builds nothing; with no uploaded screenshots neither it nor the dry run reads done, and the upload is refused after a reload', async () => {
    await openRelease();
    await previewMetadata();
    const desc = await openStepOf(page, 'description');
    await desc.getByTestId('desc-not-built').waitFor();
    // Opened and left alone, the step stays as it was.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await stateIn(page, 'description'), 'idle', await noteIn(page, 'description'));
    await desc.getByTestId('desc-build').click();
    const built = await settled('description');
    assert.notEqual(built, 'done', `Description reads done with no uploaded screenshots: ${await noteIn(page, 'description')}`);

    const dry = await startDryRun();
    const ran = await settled('dryrun');
    assert.notEqual(ran, 'done', `the dry run reads done: ${await noteIn(page, 'dryrun')}`);
    const entry = dry.locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    await entry.waitFor();
    assert.equal(await entry.getAttribute('data-ready'), 'false', await entry.innerText());
    assert.equal(fakes.unit3d.uploads.length, 0);

    // The refusal is the program's: a reload finds it as well.
    await page.reload();
    await openRelease();
    await typeIds();
    const up = await openStepOf(page, 'upload');
    const blocked = up.getByTestId('upload-blocked');
    // Once the program's answer is for the ids typed, the refusal is the screenshots'.
    await waitFor('the upload refused for its screenshots', async () => /screenshot/i.test(await blocked.innerText()), UI_TIMEOUT_MS, 200);
    assert.equal(fakes.unit3d.uploads.length, 0);
  });

  step('"AITHERLDU" typed after Open is named at Trackers, and no dry run reads done for it', async () => {
    await page.getByTestId('release-trackers').fill(`${TRACKER}${OTHER}`);
    const said = page.getByTestId('release-trackers-error');
    await said.waitFor();
    assert.match(await said.innerText(), new RegExp(`${TRACKER}${OTHER} is not a tracker pomex knows`));
    const panel = await openStepOf(page, 'dryrun');
    const runButton = panel.getByTestId('dryrun-run');
    if (!(await runButton.isDisabled())) {
      await runButton.click();
      const ended = await settled('dryrun');
      assert.notEqual(ended, 'done', `a dry run for no known tracker reads done: ${await noteIn(page, 'dryrun')}`);
    }
    assert.notEqual(await stateIn(page, 'dryrun'), 'done');
    assert.equal(fakes.unit3d.uploads.length, 0);
    await page.getByTestId('release-trackers').fill(TRACKER);
    await said.waitFor({ state: 'detached' });
  });

  step('the Images panel follows a new capture and a new choice without Refresh', async () => {
    // Opened before anything is captured: nothing to list yet.
    const images = await openStepOf(page, 'images');
    await images.getByTestId('images-candidates').waitFor({ state: 'attached' });
    assert.deepEqual(await programCandidates(), []);
    assert.equal((await shownCandidates()).length, 0);
    const shots = await openStepOf(page, 'screenshots');
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDoneOf(page, 'screenshots', JOB_TIMEOUT_MS);
    await openStepOf(page, 'images');
    await imagesFollowProgram('the first capture listed');
    assert.equal((await shownCandidates()).length, SCREENS);

    // One frame left out of the final choice: the panel, still open, lists what remains.
    await openStepOf(page, 'screenshots');
    await shots.getByTestId('shot-final').first().uncheck();
    await shots.getByTestId('shots-save-final').click();
    await waitFor('the choice stored', async () => (await shots.getByTestId('shots-final-count').innerText()) === String(SCREENS - 1), UI_TIMEOUT_MS, 200);
    await openStepOf(page, 'images');
    await imagesFollowProgram('the choice listed as stored');

    // A second capture: what the panel lists is the program's new choice.
    await openStepOf(page, 'screenshots');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDoneOf(page, 'screenshots', JOB_TIMEOUT_MS);
    await openStepOf(page, 'images');
    await imagesFollowProgram('the second capture listed');

    const before = fakes.pixhost.uploads.length;
    await page.getByTestId('images-upload').click();
    await stepDoneOf(page, 'images', JOB_TIMEOUT_MS);
    assert.equal(fakes.pixhost.uploads.length - before, SCREENS);
    const desc = await openStepOf(page, 'description');
    await desc.getByTestId('desc-build').click();
    await stepDoneOf(page, 'description', JOB_TIMEOUT_MS);
  });

  /** Saves the settings as GetConfig answers them, with `change` made, through the bridge. */
  async function saveSettings(change) {
    const doc = JSON.parse(await callMethod(app, 'GetConfig'));
    change(doc);
    return callMethod(app, 'SaveConfig', JSON.stringify(doc));
  }

  /** The section of a tracker in a GetConfig answer, found whatever the spelling of its keys. */
  function trackerSection(doc, tracker) {
    // The document nests the entries one level down ("Trackers" > "Trackers" > entry).
    const find = (obj, re) => Object.entries(obj ?? {}).find(([k]) => re.test(k))?.[1];
    const outer = find(doc, /^trackers$/i);
    const entries = find(outer, /^trackers$/i) ?? outer;
    const entry = Object.entries(entries ?? {}).find(([k]) => k.toUpperCase() === tracker)?.[1];
    assert.ok(entry && typeof entry === 'object', `no ${tracker} section in the settings`);
    return entry;
  }

  /** The steps as the step list shows them: id and state. */
  async function stepStates(p = page) {
    return p.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) => Object.fromEntries(tabs.map((t) => [t.dataset.testid.slice('step-'.length), t.dataset.state])));
  }

  settingsStep('AITHER\'s anonymous setting changed after the dry run: the dry run alone is to run again, and the upload carries it', async () => {
    const dry = await startDryRun();
    await stepDoneOf(page, 'dryrun', JOB_TIMEOUT_MS);
    assert.equal(await dry.locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`).getAttribute('data-ready'), 'true');
    const before = await stepStates();
    await saveSettings((doc) => {
      const section = trackerSection(doc, TRACKER);
      const key = Object.keys(section).find((k) => /^anon(ymous)?$/i.test(k));
      assert.ok(key, `no anonymous setting in ${Object.keys(section).join(', ')}`);
      section[key] = true;
    });
    // An upload-form flag is read by what is sent alone: the dry run goes back, and every step
    // before it stays done, the preview carried to the core the save made.
    await waitFor('the dry run to be run again', async () => (await stateIn(page, 'dryrun')) !== 'done', UI_TIMEOUT_MS, 100);
    const after = await stepStates();
    for (const id of Object.keys(before).filter((id) => id !== 'dryrun' && id !== 'upload' && before[id] === 'done')) {
      assert.equal(after[id], 'done', `${id}: ${await noteIn(page, id)}`);
    }
    assert.ok(['metadata', 'description'].every((id) => before[id] === 'done'), JSON.stringify(before));
    await startDryRun();
    // Seen running first: the state before the click is not the run's.
    await page.locator('[data-testid="step-dryrun"][data-state="running"]').waitFor({ timeout: UI_TIMEOUT_MS }).catch(() => undefined);
    const ran = await settled('dryrun');
    assert.equal(ran, 'done', `the dry run right after it ran: ${await noteIn(page, 'dryrun')}`);
    const up = await openStepOf(page, 'upload');
    await up.getByTestId('upload-noseed').check();
    await up.getByTestId('upload-run').click();
    await up.getByTestId('upload-confirm').click();
    await waitFor('the upload on the site', async () => fakes.unit3d.uploads.length === 1, JOB_TIMEOUT_MS);
    assert.equal(fakes.unit3d.uploads[0].fields?.anonymous, '1');
    await waitFor('the upload to end', async () => ['done', 'warned'].includes(await stateIn(page, 'upload')), JOB_TIMEOUT_MS, 200);
  });

  settingsStep('MaxConcurrentUploads changed: every step stays as it was, and the upload is still offered', async () => {
    // What the last save set going (a rebuild of the descriptions shown) ends first.
    const before = await waitFor('no step running', async () => {
      const states = await stepStates();
      return !Object.values(states).includes('running') && states;
    }, JOB_TIMEOUT_MS, 200);
    const done = Object.keys(before).filter((id) => before[id] === 'done');
    assert.ok(done.includes('images'), JSON.stringify(before));
    const applied = await saveSettings((doc) => {
      const [section, key] = findSetting(doc, /^max_?concurrent_?uploads$/i);
      assert.notEqual(Number(doc[section][key]), 3);
      doc[section][key] = 3;
    });
    assert.deepEqual(applied?.rerun ?? [], [], JSON.stringify(applied));
    // Long enough for the save's event and the answer it makes the page ask for.
    const until = Date.now() + 2000;
    while (Date.now() < until) {
      const now = await stepStates();
      assert.deepEqual(done.filter((id) => now[id] !== 'done'), [], JSON.stringify(now));
      await new Promise((r) => setTimeout(r, 200));
    }
    const up = await openStepOf(page, 'upload');
    assert.equal(await up.getByTestId('upload-blocked').count(), 0);
    assert.equal(await up.getByTestId('upload-run').isDisabled(), false);
  });

  step('six tabs share the program: the first hears the sixth\'s preview', async () => {
    await settled('metadata');
    assert.equal(await stateIn(page, 'metadata'), 'done');
    const others = [];
    try {
      for (let i = 1; i < TABS; i++) {
        const p = await newTab();
        others.push(p);
        await openRelease(p);
      }
      const sixth = others[others.length - 1];
      // One stream serves the six: the browser's six connections to the program stay free for calls.
      const streams = await Promise.all([page, ...others].map((p) => p.evaluate(() => window.pomexOpenStreams)));
      assert.equal(streams.reduce((a, b) => a + b, 0), 1, `open streams per tab: ${streams.join(' ')}`);
      // Other ids: the fakes know no other film, so the preview drops the steps built on the first.
      await typeIds(sixth, FILM.tmdbId + 1, '');
      const meta = await openStepOf(sixth, 'metadata');
      await meta.getByTestId('metadata-run').click();
      await settled('metadata', sixth);
      const ended = Date.now();
      await waitFor('the first tab to hear of the preview', async () => (await stateIn(page, 'metadata')) !== 'done', OTHER_TAB_MS, 25).catch(async (err) => {
        err.message += ` (after ${Date.now() - ended} ms the first tab reads ${await stateIn(page, 'metadata')}: ${await noteIn(page, 'metadata')})`;
        throw err;
      });
      // The first tab's own calls still go through beside five other tabs.
      await previewMetadata(page);
    } finally {
      for (const p of others) await p.close();
    }
  });

  step('a dry run canceled says so in words, and no screen shows internal text', async () => {
    const uploads = fakes.unit3d.uploads.length;
    // The site's banned groups are fetched again, slowly: the run is still at it when Cancel lands.
    for (const f of readdirSync(sandbox.root, { recursive: true })) if (String(f).endsWith(`${TRACKER}_banned_groups.json`)) rmSync(join(sandbox.root, String(f)));
    fakes.unit3d.listsAfterMs = SLOW_LISTS_MS;
    try {
      const panel = await startDryRun();
      await panel.getByTestId('dryrun-cancel').click();
      // The note stands only while the cancel is under way: a run that stops at once may end
      // before it is seen, and then the step's own words below are what is checked.
      const note = panel.getByTestId('dryrun-canceling');
      await waitFor('the cancel said or the run ended', async () => (await note.count()) > 0 || (await stateIn(page, 'dryrun')) !== 'running', UI_TIMEOUT_MS, 25);
      const said = await note.textContent({ timeout: 500 }).catch(() => null);
      if (said !== null) assert.match(said, /^Canceling/);
      const ended = await settled('dryrun');
      assert.equal(ended, 'canceled', await noteIn(page, 'dryrun'));
      assert.equal((await noteIn(page, 'dryrun')).replace(/\.$/, ''), CANCELED);
    } finally {
      fakes.unit3d.listsAfterMs = 0;
    }
    assert.equal(fakes.unit3d.uploads.length, uploads);
    // Each screen is read once its answer is there: History's rows, the log's recent lines as
    // the program answered them. The log's lines are the program's log as written, so on the Log
    // screen the screen's own words are checked, not theirs.
    const LOG_LINE = 'log-line';
    for (const screen of ['release', 'history', 'log', 'release']) {
      const logAnswered = screen === 'log' ? page.waitForResponse((r) => r.url().includes('/bridge/call/GetRecentLogs')) : null;
      await page.getByTestId(`nav-${screen}`).click();
      await page.getByTestId('screen-heading').waitFor();
      if (screen === 'history') await page.getByTestId('history-row').first().waitFor();
      if (logAnswered) {
        await logAnswered;
        await page.getByTestId('log-view').locator(`[data-testid="${LOG_LINE}"], [data-testid="log-run"]`).first().waitFor();
      }
      const [text, tips] = await page.locator('body').evaluate((body, logLine) => {
        const own = body.cloneNode(true);
        for (const line of own.querySelectorAll(`[data-testid="${logLine}"]`)) line.remove();
        document.body.appendChild(own);
        own.style.position = 'absolute';
        const words = own.innerText;
        const titles = [...own.querySelectorAll('[title]')].map((e) => e.getAttribute('title')).join('\n');
        own.remove();
        return [words, titles];
      }, LOG_LINE);
      const shown = `${text}\n${tips}`;
      // The failure names the words around what was found, not only the screen.
      const around = new RegExp(`.{0,200}(?:${INTERNAL_TEXT.source}).{0,200}`, 'is').exec(shown)?.[0];
      assert.doesNotMatch(shown, INTERNAL_TEXT, `on ${screen}: ${around}`);
    }
  });

  step('the program stopped under the open page: the page says so, and no step reads running', async () => {
    await app.stop();
    const down = page.getByTestId('program-down');
    await down.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal((await down.getByTestId('program-down-headline').innerText()).trim(), NOT_RUNNING);
    const states = await page.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) => tabs.map((t) => t.dataset.state));
    assert.ok(!states.includes('running'), states.join(' '));
    // A step asked for now says the same, in the same words.
    const meta = await openStepOf(page, 'metadata');
    await meta.getByTestId('metadata-run').click();
    await waitFor('the preview refused', async () => (await stateIn(page, 'metadata')) !== 'running' && (await page.getByTestId('step-status-metadata').innerText()).includes('not running'), UI_TIMEOUT_MS, 100);
    const text = await page.locator('body').innerText();
    assert.doesNotMatch(text, INTERNAL_TEXT);
    assert.ok(!(await page.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) => tabs.map((t) => t.dataset.state))).includes('running'));
  });

  step('started again, the release shows the ids it was worked on with, and no step blames the box', async () => {
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    await page.goto(app.address);
    await openRelease();
    const tmdb = page.getByTestId('id-override-TMDBID');
    await waitFor('the ids used', async () => (await tmdb.inputValue()) === String(FILM.tmdbId), UI_TIMEOUT_MS, 200);
    // Once the program answers for the ids the box shows, no step speaks of the box.
    const blaming = async () => {
      const out = [];
      for (const id of ['metadata', 'screenshots', 'images']) if (/ids changed/i.test(await noteIn(page, id))) out.push(`${id}: ${await noteIn(page, id)}`);
      return out;
    };
    await waitFor('no step to blame the ids', async () => (await blaming()).length === 0, UI_TIMEOUT_MS, 200).catch(async (err) => {
      err.message += ` (${(await blaming()).join('; ')})`;
      throw err;
    });
  });

  step('kept every request on the fakes it was meant for', async () => {
    // Only the lookup of the film the fakes do not know went unanswered.
    assert.deepEqual(unexpectedRequests(fakes).filter((r) => !r.startsWith(`metadata: GET /3/movie/${FILM.tmdbId + 1}?`)), []);
    assert.deepEqual(pageErrors, []);
  });
});
