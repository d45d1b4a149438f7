// The release screen's steps tell the truth about what the program holds, through the real
// program in browser mode: a film taken to its description (screenshots, image links, an edit of
// its own) and the window reloaded there, then dry-run and uploaded without running a step again;
// trackers changed after the saved edit, the Description step saying its cards are for other
// trackers and the upload's confirmation naming the edit it will not send; a duplicate check the
// page cleared that stays cleared over a reload; and a metadata preview with other ids after the
// images, which drops the screenshots and links (the steps say so at once) but keeps the upload
// in History. The program is restarted after the upload: every step to run again says why with
// no panel opened, and two description builds, a reload, a dry run and an upload go through on
// what reads done. The preview with other ids is made in a second tab, and the first one stops
// reading the dropped steps as done within a second, unreloaded. Last, forgotten and previewed
// again, a new capture is chosen and its images are the description's; forgotten again, two tabs
// press Dry run at once over a capture without links, and each picture reaches the image host
// once. Every outside service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node steps.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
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
const OWN_WORDS = 'Kept over the reload';
// AITHER's rules read the analyser's facts (a Unique ID, the languages): a record prepared
// without them is turned away, which is what a reload must not lead to.
const TRACKER = 'AITHER';
const OTHER = 'LDU';
const { trackerKey: TRACKER_KEY } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('steps.e2e.mjs', 'steps');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

const settingsYaml = releaseRunSettings(TRACKER, [OTHER], SCREENS);

describe('the steps say what the program holds', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  const pageErrors = [];

  const openStep = (id) => openStepOf(page, id);
  const stepDone = (id) => stepDoneOf(page, id, JOB_TIMEOUT_MS);
  const stepOf = (id) => page.getByTestId(`step-${id}`);
  const stateOf = (id) => stepOf(id).getAttribute('data-state');
  // What a step says, as its entry in the step list carries it (the status line shows the current step's only).
  const statusText = async (id) => ((await stepOf(id).getAttribute('title')) ?? '').replace(/^[^·]*·\s*/, '').trim();
  /** Waits until the step's rail entry reads this state. */
  const stepReads = (id, state) => page.locator(`[data-testid="step-${id}"][data-state="${state}"]`).waitFor({ timeout: JOB_TIMEOUT_MS });

  const step = stepRunner(outputDir, fakes, () => ({ page, app }));

  /** Opens the release by its path with these trackers, as a user does. */
  const openRelease = (trackers = TRACKER) => openReleaseIn(page, releasePath, trackers, JOB_TIMEOUT_MS);

  /** Types the ids of the release, as the user gives them. */
  async function typeIds(tmdb = FILM.tmdbId, imdb = FILM.imdbText) {
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(tmdb));
    await page.getByTestId('id-override-IMDBID').fill(imdb);
  }

  async function previewMetadata(tmdb = FILM.tmdbId, imdb = FILM.imdbText) {
    await typeIds(tmdb, imdb);
    const panel = await openStep('metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDone('metadata');
  }

  async function dryRun() {
    const panel = await openStep('dryrun');
    await panel.getByTestId('dryrun-noseed').check();
    await panel.getByTestId('dryrun-run').click();
    await stepDone('dryrun');
    return panel;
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
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(String(err)));
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('takes the release to its description and saves an edit', async () => {
    await openRelease();
    await previewMetadata();
    const shots = await openStep('screenshots');
    await shots.getByTestId('shots-capture').click();
    await stepDone('screenshots');
    const images = await openStep('images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS);
    await images.getByTestId('images-upload').click();
    await stepDone('images');
    const panel = await openStep('description');
    await panel.getByTestId('desc-build').click();
    await stepDone('description');
    const group = panel.getByTestId('desc-group').first();
    await group.getByTestId('desc-edit').click();
    await group.getByTestId('desc-editor').fill(`[b]${OWN_WORDS}[/b]`);
    await group.getByTestId('desc-save').click();
    await group.locator('summary .warn').filter({ hasText: 'your own description' }).waitFor();
  });

  step('reloaded at the description, the steps that read done are enough for the dry run and the upload', async () => {
    await page.reload();
    await openRelease();
    for (const id of ['metadata', 'screenshots', 'images', 'description']) await stepReads(id, 'done');
    const panel = await dryRun();
    const entry = panel.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    assert.equal(await entry.getAttribute('data-status'), 'ready', await entry.innerText());
    const sent = await entry.getByTestId('dryrun-description').evaluate((el) => el.textContent ?? '');
    assert.ok(sent.includes(`[b]${OWN_WORDS}[/b]`), sent.slice(0, 2000));
    const up = await openStep('upload');
    await up.getByTestId('upload-run').click();
    await up.getByTestId('upload-confirm').click();
    await waitFor('the upload on the site', async () => fakes.unit3d.uploads.length === 1, JOB_TIMEOUT_MS);
    await stepReads('upload', 'done').catch(async () => stepReads('upload', 'warned'));
    assert.ok(String(fakes.unit3d.uploads[0].fields?.description ?? '').includes(OWN_WORDS));
  });

  /** Stops the program and starts it again on the same data root; the page loads its new address. */
  async function restart() {
    await app.stop();
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    await page.goto(app.address);
  }

  /** The steps of the release as the step list shows them: id, state and words. */
  async function stepList() {
    return page.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) =>
      tabs.map((t) => ({ id: t.dataset.testid.slice('step-'.length), state: t.dataset.state, note: (t.getAttribute('title') ?? '').replace(/^[^·]*·?\s*/, '').trim() })),
    );
  }

  step('after a restart, every step that reads "to run again" says why, with no panel opened', async () => {
    await restart();
    await openRelease();
    await typeIds();
    // The release opens on its first step, and no other panel has been opened.
    assert.equal(await page.getByTestId('step-panel-description').count(), 0);
    assert.equal(await page.getByTestId('step-panel-dryrun').count(), 0);
    // What was made before the restart is there: no step of it reads "not started".
    const made = ['metadata', 'screenshots', 'images', 'description', 'dryrun', 'upload'];
    const list = await waitFor('the steps as the program holds them', async () => {
      const l = await stepList();
      return made.every((id) => l.find((x) => x.id === id)?.state !== 'idle') && l;
    }, UI_TIMEOUT_MS, 200);
    for (const s of list.filter((x) => x.state === 'stale')) assert.ok(s.note.length > 0, `${s.id} reads "to run again" and says nothing of why`);
    for (const id of made) assert.ok(['done', 'warned', 'stale'].includes(list.find((x) => x.id === id).state), JSON.stringify(list));
    assert.equal(await page.getByTestId('step-panel-description').count(), 0);
  });

  step('two description builds after the restart, a reload, then the dry run and the upload go through on what reads done', async () => {
    if ((await stateOf('metadata')) !== 'done') await previewMetadata();
    const panel = await openStep('description');
    const build = panel.getByTestId('desc-build');
    for (let i = 0; i < 2; i++) {
      await waitFor('the build button', async () => !(await build.isDisabled()), JOB_TIMEOUT_MS, 200);
      await build.click();
      await stepDone('description');
    }
    await page.reload();
    await openRelease();
    await typeIds();
    // Whatever reads done is taken as it is by the next step: nothing is run again here.
    const dry = await dryRun();
    const entry = dry.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    assert.equal(await entry.getAttribute('data-status'), 'ready', await entry.innerText());
    const up = await openStep('upload');
    await waitFor('the upload offered', async () => !(await up.getByTestId('upload-run').isDisabled()), UI_TIMEOUT_MS, 200);
    await up.getByTestId('upload-run').click();
    await up.getByTestId('upload-confirm').click();
    await waitFor('the second upload on the site', async () => fakes.unit3d.uploads.length === 2, JOB_TIMEOUT_MS);
    await stepReads('upload', 'done').catch(async () => stepReads('upload', 'warned'));
    assert.ok(String(fakes.unit3d.uploads[1].fields?.description ?? '').includes(OWN_WORDS));
  });

  step('trackers changed after a saved edit: the Description step says its cards were for other trackers, offers the edit, and the confirmation names it', async () => {
    await openStep('description');
    // Typed, not opened again: the step shown follows at once.
    await page.getByTestId('release-trackers').fill(`${TRACKER} ${OTHER}`);
    // The two share a group now; the edit saved for AITHER alone is offered there without a rebuild.
    const offer = page.getByTestId('step-panel-description').getByTestId('desc-saved-for');
    await offer.first().waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await offer.first().innerText(), new RegExp(`^Your description saved for ${TRACKER} is not used here`));
    await stepReads('description', 'done');
    // The panel says it of its cards, the step list what the program holds.
    assert.match(await page.getByTestId('step-panel-description').innerText(), new RegExp(`saved for ${TRACKER} is not used`));
    // The dry run made for AITHER alone is not the dry run of these trackers.
    await stepReads('dryrun', 'stale');
    // Why: the trackers, or the descriptions it was built on that they sent back.
    assert.match(await statusText('dryrun'), /tracker|description/i);

    const up = await openStep('upload');
    await up.getByTestId('upload-run').click();
    const warnings = await up.getByTestId('upload-warnings').innerText();
    assert.match(warnings, new RegExp(`Your description saved for ${TRACKER} is not sent`));
    await up.getByTestId('upload-confirm-cancel').click();
    assert.equal(fakes.unit3d.uploads.length, 2);
    await page.getByTestId('release-trackers').fill(TRACKER);
    await stepReads('description', 'done');
  });

  step('a duplicate check the settings asked for again stays cleared over a reload', async () => {
    const panel = await openStep('dupes');
    await panel.getByTestId('dupes-run').click();
    await stepDone('dupes');
    // A save that changes the clients searched: the check is to run again.
    const [section, key] = findSetting(JSON.parse(await callMethod(app, 'GetConfig')), /^search(ing)?_?client_?list$|^SearchClients$/i);
    await page.getByTestId('nav-settings').click();
    await page.getByTestId(`settings-section-${section}`).locator('summary').click();
    await page.getByTestId(`setting-${section}-${key}`).fill('qbittorrent');
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    await page.getByTestId('nav-release').click();
    // The program no longer stands on the check: to run again (saying why), or not started.
    const cleared = async () => ['idle', 'stale'].includes(await stateOf('dupes')) && ((await stateOf('dupes')) === 'idle' || (await statusText('dupes')).length > 0);
    await waitFor('the cleared check', cleared, UI_TIMEOUT_MS, 200);

    await page.reload();
    await openRelease();
    // The preview searched the clients too: it is to run again with the check.
    await stepReads('metadata', 'stale');
    // The job the check ran as is still in the program; it is not taken back.
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(await cleared(), `${await stateOf('dupes')}: ${await statusText('dupes')}`);
    // Previewed again, the check still stands to run, and the upload says so.
    await previewMetadata();
    assert.ok(await cleared(), `${await stateOf('dupes')}: ${await statusText('dupes')}`);
    const up = await openStep('upload');
    await up.getByTestId('upload-run').click();
    assert.match(await up.getByTestId('upload-warnings').innerText(), new RegExp(`${TRACKER} has not been searched for duplicates`));
    await up.getByTestId('upload-confirm-cancel').click();
    // The descriptions were built on the preview before: built again on this one.
    const desc = await openStep('description');
    const build = desc.getByTestId('desc-build');
    await waitFor('the build button', async () => !(await build.isDisabled()), JOB_TIMEOUT_MS, 200);
    await build.click();
    await stepDone('description');
  });

  step('a preview with other ids in a second tab drops the screenshots and the final choice: the first tab says so within a second, unreloaded, and the upload and the links the host gave are kept', async () => {
    for (const id of ['metadata', 'screenshots', 'images', 'description']) await stepReads(id, 'done');
    const first = page;
    const second = await page.context().newPage();
    second.on('pageerror', (err) => pageErrors.push(String(err)));
    await second.goto(app.address);
    page = second;
    try {
      await openRelease();
      // The fakes know no other film: the lookup finds none of its facts.
      await typeIds(FILM.tmdbId + 1, '');
      const meta = await openStep('metadata');
      await meta.getByTestId('metadata-run').click();
      // Without the title's facts AITHER's rules turn the release away: the step says so in its state.
      await stepReads('metadata', 'blocked');
      const ended = Date.now();
      // The first tab hears of it and draws the program's answer again.
      const dropped = ['metadata', 'screenshots', 'images', 'description'];
      const stillDone = async () => {
        const out = [];
        for (const id of dropped) if ((await first.getByTestId(`step-${id}`).getAttribute('data-state')) === 'done') out.push(id);
        return out;
      };
      await waitFor('the first tab to stop reading them done', async () => (await stillDone()).length === 0, OTHER_TAB_MS, 50).catch(async (err) => {
        err.message += ` (still done after ${Date.now() - ended} ms: ${(await stillDone()).join(', ')})`;
        throw err;
      });
      assert.match(await statusText('metadata'), /^Tracker rules block AITHER/);
      // Dropped with the old title's facts: nothing of them reads done; one kept says the ids changed.
      for (const id of ['screenshots', 'images', 'description']) {
        assert.notEqual(await stateOf(id), 'done', id);
        if ((await stateOf(id)) === 'stale') assert.match(await statusText(id), /\bids?\b|to be made again/i, id);
      }
      await assertUploadKept();
    } finally {
      page = first;
      await second.close();
    }
  });

  /** The upload made stays with the release, in its record and in History; nothing stands to send now. */
  async function assertUploadKept() {
    // The upload that was made stays in the history, and the next confirmation says so.
    // The upload made stays with the release, in its record and in History.
    const up = await openStep('upload');
    assert.match(await stateOf('upload'), /^(done|warned)$/);
    // No screenshot stands for the description now: nothing is offered to send.
    await up.getByTestId('upload-blocked').waitFor();
    const overview = await callMethod(app, 'GetHistoryOverview', releasePath);
    assert.ok((overview.UploadHistory ?? []).some((u) => u.Tracker === TRACKER && /^uploaded/.test(u.Status)), JSON.stringify(overview.UploadHistory));
    assert.equal((overview.FinalSelections ?? []).length, 0);
    // The host still holds the pictures it took: their links stay recorded, each one it gave.
    const given = new Set(fakes.pixhost.uploads.map((u) => u.key));
    assert.ok((overview.UploadedImages ?? []).length > 0, JSON.stringify(overview.UploadedImages));
    for (const l of overview.UploadedImages) assert.ok([...given].some((k) => String(l.ImgURL ?? l.RawURL ?? '').includes(k)), JSON.stringify(l));
    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    await listed.first().waitFor();
    assert.match(await listed.first().innerText(), /uploaded/i);
  }

  step('forgotten and previewed again, a new capture is chosen, its images uploaded, and the description builds on them', async () => {
    // The title's own ids again, and a final choice the panel holds as the program does.
    await previewMetadata();
    const shots = await openStep('screenshots');
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone('screenshots');
    await waitFor('the stored final choice', async () => (await shots.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS, 200);
    const meta = await openStep('metadata');
    await meta.getByTestId('metadata-reset').click();
    await page.getByTestId('confirm-yes').click();
    await stepDone('metadata');
    // What was forgotten took the final choice with it: the step and its panel say so, unreloaded.
    await waitFor('the screenshots no longer done', async () => (await stateOf('screenshots')) !== 'done', UI_TIMEOUT_MS, 200);
    await openStep('screenshots');
    await waitFor('the old choice dropped', async () => (await shots.getByTestId('shots-final-count').innerText()) === '0', UI_TIMEOUT_MS, 200);
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone('screenshots');
    // The panel reads the program's choice again as the step's state moves: it ends on what is stored.
    await waitFor('the new final choice', async () => (await shots.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS, 200);
    const before = fakes.pixhost.uploads.length;
    const images = await openStep('images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS);
    await images.getByTestId('images-upload').click();
    await stepDone('images');
    const made = fakes.pixhost.uploads.slice(before).map((u) => u.key);
    assert.equal(made.length, SCREENS);
    const desc = await openStep('description');
    await desc.getByTestId('desc-build').click();
    await stepDone('description');
    const bbcode = await desc.getByTestId('desc-bbcode').first().innerText();
    for (const key of made) assert.ok(bbcode.includes(key), `${key} is not in the description: ${bbcode.slice(0, 2000)}`);
  });

  step('two tabs press Dry run at once over screenshots without links: each picture reaches the image host once, and every link sent is listed in Images', async () => {
    const meta = await openStep('metadata');
    await meta.getByTestId('metadata-reset').click();
    await page.getByTestId('confirm-yes').click();
    await stepDone('metadata');
    const shots = await openStep('screenshots');
    await waitFor('the old choice dropped', async () => (await shots.getByTestId('shots-final-count').innerText()) === '0', UI_TIMEOUT_MS, 200);
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone('screenshots');
    await waitFor('the new final choice', async () => (await shots.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS, 200);
    const first = page;
    const second = await page.context().newPage();
    second.on('pageerror', (err) => pageErrors.push(String(err)));
    await second.goto(app.address);
    const before = fakes.pixhost.uploads.length;
    try {
      page = second;
      await openRelease();
      const tabs = [first, second];
      const panels = [];
      for (const tab of tabs) {
        page = tab;
        const panel = await openStep('dryrun');
        await panel.getByTestId('dryrun-noseed').check();
        panels.push(panel);
      }
      // Both pressed together: the two runs meet while the pictures are on their way.
      await Promise.all(panels.map((p) => p.getByTestId('dryrun-run').click({ noWaitAfter: true })));
      for (const tab of tabs) {
        page = tab;
        await stepDone('dryrun');
      }
      const sent = fakes.pixhost.uploads.slice(before);
      assert.ok(sent.length >= SCREENS, `the dry runs re-hosted ${sent.length} pictures of ${SCREENS}`);
      const byBytes = new Map();
      for (const u of sent) {
        const digest = createHash('sha256').update(u.bytes).digest('hex');
        byBytes.set(digest, (byBytes.get(digest) ?? 0) + 1);
      }
      assert.deepEqual([...byBytes.values()].filter((n) => n > 1), [], 'a picture reached the image host more than once');
      page = first;
      const images = await openStep('images');
      await images.getByTestId('images-refresh').click();
      await waitFor('every link sent listed', async () => {
        const listed = await images.getByTestId('images-links').innerHTML();
        return sent.every((u) => listed.includes(u.key));
      }, UI_TIMEOUT_MS, 200);
    } finally {
      page = first;
      await second.close();
    }
  });

  step('a dry run, then 4 more frames captured, no reload: the Dry run step is not done, and the upload sends what its confirmation says', async () => {
    await dryRun();
    const shown = fakes.pixhost.uploads.length;
    const shots = await openStep('screenshots');
    await shots.getByTestId('shots-spread-count').fill('4');
    await shots.getByTestId('shots-spread').click();
    await shots.getByTestId('shots-capture').click();
    const unchosen = shots.locator('[data-testid="shot-card"][data-final="false"]');
    await waitFor('the 4 new frames', async () => (await unchosen.count()) >= 4, JOB_TIMEOUT_MS, 200);
    // The new frames go into the final choice: the dry run showed other screenshots than those
    // the upload now sends, so it is not done, unreloaded.
    for (let n = await unchosen.count(); n > 0; n--) await unchosen.first().getByTestId('shot-final').check();
    await shots.getByTestId('shots-save-final').click();
    await waitFor('the final choice saved', async () => await shots.getByTestId('shots-save-final').isDisabled(), UI_TIMEOUT_MS, 200);
    const chosen = Number(await shots.getByTestId('shots-final-count').innerText());
    assert.equal(chosen, SCREENS + 4);
    await waitFor('the dry run no longer done', async () => (await stateOf('dryrun')) !== 'done', UI_TIMEOUT_MS, 200);

    const up = await openStep('upload');
    await waitFor('the upload offered', async () => !(await up.getByTestId('upload-run').isDisabled()), UI_TIMEOUT_MS, 200);
    await up.getByTestId('upload-run').click();
    const said = await up.getByTestId('upload-confirmation').innerText();
    // The confirmation says in numbers what goes out where the dry run showed other screenshots.
    const holds = /holds (\d+) screenshots?, where the dry run showed (\d+) for /.exec(said);
    assert.ok(holds, said);
    assert.deepEqual([Number(holds[1]), Number(holds[2])], [chosen, SCREENS], said);
    const promised = Number(holds[1]);
    const sites = fakes.unit3d.uploads.length;
    await up.getByTestId('upload-confirm').click();
    await waitFor('the upload on the site', async () => fakes.unit3d.uploads.length === sites + 1, JOB_TIMEOUT_MS);
    const description = String(fakes.unit3d.uploads.at(-1).fields?.description ?? '');
    const links = fakes.pixhost.uploads.filter((u) => description.includes(u.key));
    assert.equal(links.length, promised, `the confirmation said ${promised} (${said}); the site got ${links.length}: ${description.slice(0, 1500)}`);
    // Only the screenshots chosen and not yet hosted went to the image host, once each.
    assert.ok(fakes.pixhost.uploads.length - shown <= promised, `${fakes.pixhost.uploads.length - shown} pictures re-hosted for ${promised}`);
    await stepReads('upload', 'done').catch(async () => stepReads('upload', 'warned'));
  });

  step('kept every request on the fakes it was meant for', async () => {
    // Only the lookup of the film the fakes do not know went unanswered.
    assert.deepEqual(unexpectedRequests(fakes).filter((r) => !r.startsWith(`metadata: GET /3/movie/${FILM.tmdbId + 1}?`)), []);
    assert.deepEqual(pageErrors, []);
  });
});
