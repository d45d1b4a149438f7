// An upload stays visible and true, through the real program in browser mode: a real
// qbittorrent-nox that refuses the login and then takes the torrent, each row naming what the
// client answered; then a site that takes the upload but answers after the request's deadline,
// the window reloaded while it runs. The release screen finds the running upload again, follows
// it to its end, says that the site may hold the upload, and asks before a retry; an upload
// cancelled once sent says the same, and so does the next upload's confirmation; so do History,
// the Upload step and the confirmation after the program was stopped while the site held the
// answer, which read that the program stopped, not that anyone cancelled; an upload running for
// one tracker is followed, and waited for, with another tracker chosen beside it. Before all that,
// the description the user saves is the one the dry run and the upload carry after a reload, its
// media report unmasked but for secrets; chosen for another tracker, or for a group it shares with
// one, it is offered there, never sent, until the user uses it. Then two sites, one banning the
// release's group: each row gives its own reason, and the retry is for the other site alone. Last,
// a site that needs screenshots none of which are chosen: the dry run finds it, and the upload is
// not offered but says why; previewed again with the same ids the saved description stays, and
// other ids drop it, which the Description step says. Every outside service is a fake on
// 127.0.0.1 (fakes.mjs).
//
//   node upload.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, findSetting, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  clientSettingsLines,
  mainSettingsLines,
  openStep as openStepOf,
  programAndOutput,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  trackerSettingsLines,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
// The UNIT3D adapter gives its upload request 40 s; the slow site answers after that.
const SLOW_SITE_MS = 45_000;
// The words of the description the user saves.
const OWN_WORDS = 'Written by hand for this release';

const { tracker: TRACKER, trackerKey: TRACKER_KEY, qbitPass: QBIT_PASS, qbitPassChanged: QBIT_PASS_CHANGED } = RELEASE_RUN;
const CLIENT = 'qbittorrent';
// Two more sites on the UNIT3D fake: AITHER publishes the release groups it bans, and bans this
// release's; LDU bans none.
const BANNING = 'AITHER';
const OTHER = 'LDU';
const GROUP = 'loopb';
const { bin, outputDir } = programAndOutput('upload.e2e.mjs', 'upload');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

function settingsYaml({ metadata, unit3d, catchAll, qbit }) {
  return [
    ...mainSettingsLines(metadata),
    // No screenshots: what is under test is the upload and the client, not the description.
    'screenshot_handling:',
    '  min_successful_image_uploads: 0',
    ...trackerSettingsLines(TRACKER, TRACKER_KEY, { unit3d, catchAll }, [BANNING, OTHER]),
    ...clientSettingsLines(qbit, CLIENT),
    '',
  ].join('\n');
}

describe('an upload stays visible and true', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let qbit = null;
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  const pageErrors = [];

  const openStep = (id) => openStepOf(page, id);
  const stepDone = (id) => stepDoneOf(page, id, JOB_TIMEOUT_MS);
  const stepState = (id) => page.getByTestId(`step-${id}`).getAttribute('data-state');
  const trackerRow = (panel) => panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);
  const rowEnded = (row) => row.and(page.locator('[data-status="uploaded-with-warnings"], [data-status="failed"], [data-status="success"]')).waitFor({ timeout: JOB_TIMEOUT_MS });

  const step = stepRunner(outputDir, fakes, () => ({ page, app }));

  /** Opens the release by its path, as a user does after a reload. */
  async function openRelease() {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  }

  async function previewMetadata() {
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
    await page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
    const panel = await openStep('metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDone('metadata');
  }

  /** Starts an upload and answers its panel once the panel follows the new job. */
  async function upload() {
    const panel = await openStep('upload');
    const progress = panel.getByTestId('upload-progress');
    const before = await progress.getAttribute('data-job');
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the new upload job', async () => !['', before].includes((await progress.getAttribute('data-job')) ?? ''), JOB_TIMEOUT_MS, 100);
    return panel;
  }

  /**
   * An upload the site took while the torrent client did not take its torrent: the row, its badge,
   * the step's rail entry and status line read uploaded with warnings, never failed; no second
   * upload is offered, the hand-over to the client is.
   */
  async function expectUploadedWithWarning(panel, row) {
    assert.equal(await row.getAttribute('data-state'), 'warned');
    assert.equal(await row.locator('.state-chip').getAttribute('data-state'), 'warned');
    assert.equal((await row.locator('.state-chip').innerText()).trim(), 'uploaded with warnings');
    await page.getByTestId('step-status-upload').and(page.locator('[data-state="warned"]')).waitFor();
    assert.equal(await stepState('upload'), 'warned');
    assert.match(await page.getByTestId('step-upload').innerText(), /uploaded with warnings/);
    assert.equal(await panel.getByTestId('upload-progress').getAttribute('data-state'), 'warned');
    assert.equal(await panel.getByTestId('upload-retry').count(), 0, 'a retry would upload to the site again');
    await row.getByTestId('upload-hand-again').waitFor();
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.unit3d.bannedGroups = [GROUP.toUpperCase()];
    fakes.catchAll = await startCatchAllFake();
    ({ qbit, releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(String(err)));
    await page.goto(app.address);
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('opens the release and previews its metadata', async () => {
    await openRelease();
    await previewMetadata();
  });

  step('a saved description is the one the dry run and the upload carry after a reload', async () => {
    const link = `${fakes.unit3d.base}/torrents/1`;
    const mine = `[b]${OWN_WORDS}[/b] <br>\n[url=${link}]the film[/url]`;
    const panel = await openStep('description');
    await panel.getByTestId('desc-build').click();
    const group = panel.getByTestId('desc-group').first();
    await group.getByTestId('desc-edit').click();
    await group.getByTestId('desc-editor').fill(mine);
    await group.getByTestId('desc-save').click();
    await group.locator('summary .warn').filter({ hasText: 'your own description' }).waitFor();

    // Reloaded and opened again: the step shows the saved text, marked, its BBCode rendered.
    await page.reload();
    await openRelease();
    // The preview this run made comes back first (the later steps find it under its overrides).
    await page.locator('[data-testid="step-metadata"][data-state="done"]').waitFor();
    const again = (await openStep('description')).getByTestId('desc-group').first();
    await again.getByTestId('desc-bbcode').filter({ hasText: OWN_WORDS }).waitFor();
    assert.equal((await again.getByTestId('desc-bbcode').innerText()).trim(), mine);
    assert.match(await again.locator('summary').innerText(), /your own description/);
    const preview = again.getByTestId('desc-preview');
    assert.equal((await preview.locator('b, strong').first().innerText()).trim(), OWN_WORDS);
    assert.equal(await preview.locator(`a[href="${link}"]`).count(), 1, await preview.innerHTML());
    assert.match(await preview.innerText(), /<br>/);

    // The dry run carries it.
    const dry = await openStep('dryrun');
    await dry.getByTestId('dryrun-noseed').check();
    await dry.getByTestId('dryrun-run').click();
    await page.getByTestId('step-status-dryrun').and(page.locator('[data-state="done"], [data-state="failed"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    const entry = dry.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    const sent = await entry.getByTestId('dryrun-description').evaluate((el) => el.textContent ?? '');
    assert.ok(sent.includes(`[b]${OWN_WORDS}[/b]`), sent.slice(0, 2000));
    // The media report as the site receives it: the file's Unique ID is a number, not a secret.
    const report = await entry.getByTestId('payload-report-darodirar').evaluate((el) => el.textContent ?? '');
    assert.match(report, /Unique ID\s*:\s*\d{16,}/, report.slice(0, 2000));
    assert.doesNotMatch(report, /\[REDACTED\]/, report.slice(0, 2000));
    assert.equal(fakes.unit3d.uploads.length, 0);
  });

  /** Runs the dry run from its panel and waits for its end; the step's state is the program's. */
  async function runDry(dry) {
    const run = dry.getByTestId('dryrun-run');
    await run.click();
    await page.waitForFunction((el) => el.disabled, await run.elementHandle(), { timeout: 5000 }).catch(() => undefined);
    await waitFor('the dry run to end', async () => !(await run.isDisabled()), JOB_TIMEOUT_MS, 200);
  }

  /** Opens the release again with these trackers chosen. */
  async function chooseTrackers(trackers) {
    await page.getByTestId('release-trackers').fill(trackers);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  }

  /**
   * The description groups as the step shows them once built again, and once ready says they are
   * those of the trackers chosen now: trackers, text and what each offers.
   */
  async function descriptionGroups(ready) {
    const panel = await openStep('description');
    const build = panel.getByTestId('desc-build');
    await build.click();
    // The build under way (unless it was over at once): what shows before it is the last one's.
    await page.waitForFunction((el) => el.getAttribute('aria-busy') === 'true', await build.elementHandle(), { timeout: 5000 }).catch(() => undefined);
    const read = async () => {
      if (await build.isDisabled()) return null;
      const groups = panel.getByTestId('desc-group');
      const out = [];
      for (let i = 0; i < (await groups.count()); i++) {
        const g = groups.nth(i);
        out.push({
          element: g,
          title: (await g.locator('summary').first().innerText()).trim(),
          bbcode: (await g.getByTestId('desc-bbcode').innerText()).trim(),
          offers: await g.getByTestId('desc-other-edit').evaluateAll((els) => els.map((el) => el.dataset.trackers)),
        });
      }
      return out.length > 0 && ready(out) ? out : null;
    };
    return waitFor('the description groups of the trackers chosen', read, JOB_TIMEOUT_MS, 250);
  }
  const titled = (re) => (groups) => groups.some((g) => re.test(g.title));

  step('a description saved for one tracker is offered, never used, for another or for a group it shares, until used there', async () => {
    // LDU alone: its group is built for it; the one saved for FRIKI is offered as saved for FRIKI.
    await chooseTrackers('LDU');
    const [ldu, ...none] = await descriptionGroups((gs) => gs.every((g) => /^Description for LDU\b/.test(g.title)) && gs.some((g) => g.offers.length > 0));
    assert.equal(none.length, 0);
    assert.match(ldu.title, /^Description for LDU/);
    assert.ok(!ldu.bbcode.includes(OWN_WORDS), ldu.bbcode);
    assert.deepEqual(ldu.offers, [TRACKER]);
    assert.match(await ldu.element.getByTestId('desc-saved-for').innerText(), new RegExp(`^Your description saved for ${TRACKER} is not used here: this group serves LDU\\.`));
    // A build the trackers' change started may still be under way: the step reads done once it ended.
    await page.locator('[data-testid="step-description"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });

    // Both chosen: a group that serves LDU too offers it; one that serves FRIKI alone uses it.
    await chooseTrackers(`${TRACKER} LDU`);
    const both = new RegExp(`\\b${TRACKER}\\b[^]*\\bLDU\\b|\\bLDU\\b[^]*\\b${TRACKER}\\b`);
    const groups = await descriptionGroups((gs) => both.test(gs.map((g) => g.title).join(' ')));
    const withLDU = groups.find((g) => /\bLDU\b/.test(g.title));
    assert.ok(withLDU, groups.map((g) => g.title).join(' | '));
    assert.ok(!withLDU.bbcode.includes(OWN_WORDS), withLDU.bbcode);
    assert.deepEqual(withLDU.offers, [TRACKER]);
    for (const g of groups.filter((x) => x !== withLDU)) assert.ok(g.bbcode.includes(OWN_WORDS), `${g.title}: ${g.bbcode}`);
    // The one action: used for the group, marked as the user's own, offered no more.
    await withLDU.element.getByTestId('desc-use-other').click();
    await withLDU.element.locator('summary .warn').filter({ hasText: 'your own description' }).waitFor();
    assert.ok((await withLDU.element.getByTestId('desc-bbcode').innerText()).includes(OWN_WORDS));
    assert.equal(await withLDU.element.getByTestId('desc-other-edit').count(), 0);
    const again = (await descriptionGroups(titled(/\bLDU\b/))).find((g) => /\bLDU\b/.test(g.title));
    assert.ok(again.bbcode.includes(OWN_WORDS), again.bbcode);
    assert.deepEqual(again.offers, []);

    // FRIKI alone again: its own description, as saved.
    await chooseTrackers(TRACKER);
    const [friki] = await descriptionGroups((gs) => gs.length === 1 && !/\bLDU\b/.test(gs[0].title));
    assert.ok(friki.bbcode.includes(OWN_WORDS), friki.bbcode);
    assert.match(friki.title, /your own description/);
    assert.equal(fakes.unit3d.uploads.length, 0);
  });

  step('a refused injection names the client and its reason, in one state', async () => {
    await qbit.api('app/setPreferences', { json: JSON.stringify({ web_ui_password: QBIT_PASS_CHANGED }) });
    const panel = await upload();
    const row = trackerRow(panel);
    await rowEnded(row);
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
    // qBittorrent turned the login away: the row names the client and says so.
    assert.match(await row.getByTestId('upload-tracker-warning').innerText(), new RegExp(`^Uploaded with warnings: ${CLIENT} did not take the torrent: .*login`));
    assert.match(await row.getByTestId('upload-client-answer').innerText(), new RegExp(`^${CLIENT} reports an error: .*login`));
    // The row and the step say the same: uploaded, with a warning; the torrent is not in the client.
    await expectUploadedWithWarning(panel, row);
    assert.equal(fakes.unit3d.uploads.length, 1);
    // The site got the description the user saved.
    assert.ok(fakes.unit3d.uploads[0].fields.description.includes(`[b]${OWN_WORDS}[/b]`), fakes.unit3d.uploads[0].fields.description);
  });

  step('a successful injection names what the client answered', async () => {
    await qbit.api('app/setPreferences', { json: JSON.stringify({ web_ui_password: QBIT_PASS }) });
    const panel = await upload();
    const row = trackerRow(panel);
    await rowEnded(row);
    assert.equal(await row.getAttribute('data-status'), 'success', await row.innerText());
    assert.match(await row.innerText(), /Uploaded/);
    assert.match(await row.getByTestId('upload-client-answer').innerText(), new RegExp(`^${CLIENT} (took the torrent|is checking the files|is seeding)`));
    await stepDone('upload');
    assert.equal(fakes.unit3d.uploads.length, 2);
  });

  step('an upload belongs to the trackers it ran for: with another chosen, the step says what is stored of that one', async () => {
    const trackers = page.getByTestId('release-trackers');
    await trackers.fill('LDU');
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    // Never uploaded to LDU: the step is not done, and FRIKI's job does not show for it.
    await page.locator('[data-testid="step-upload"][data-state="idle"]').waitFor();
    const panel = await openStep('upload');
    assert.equal(await panel.getByTestId('upload-trackers').count(), 0, "FRIKI's upload shows for LDU");
    assert.equal(await panel.getByTestId('upload-last').count(), 0);
    // Both chosen: what the history holds of each.
    await trackers.fill(`${TRACKER} LDU`);
    const last = panel.getByTestId('upload-last');
    await last.waitFor();
    assert.deepEqual(await last.getByTestId('upload-last-tracker').evaluateAll((rows) => rows.map((r) => [r.dataset.tracker, r.dataset.status])), [
      [TRACKER, 'uploaded'],
      ['LDU', ''],
    ]);
    assert.match(await last.innerText(), /LDU\s+not started\s+not uploaded yet/);
    assert.equal(await stepState('upload'), 'idle');
    // FRIKI alone again: its own job comes back.
    await trackers.fill(TRACKER);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-upload"][data-state="done"]').waitFor();
    const again = await openStep('upload');
    await trackerRow(again).and(page.locator('[data-status="success"]')).waitFor();
    assert.equal(fakes.unit3d.uploads.length, 2);
  });

  step('a reload during an upload finds it again, and a time-out after sending says the site may have it', async () => {
    fakes.unit3d.answerAfterMs = SLOW_SITE_MS;
    await upload();
    await waitFor('the upload sent to the slow site', async () => fakes.unit3d.uploads.length === 3, JOB_TIMEOUT_MS, 200);

    // The window is reloaded while the site holds the answer; the release is opened again.
    await page.reload();
    await openRelease();
    await page.locator('[data-testid="step-upload"][data-state="running"]').waitFor();
    const again = await openStep('upload');
    const row = trackerRow(again);
    await row.waitFor();
    assert.equal(await again.getByTestId('upload-progress').getAttribute('data-state'), 'running');

    // Followed to its real end: the request's deadline passed after the upload was sent.
    await rowEnded(row);
    assert.equal(await row.getAttribute('data-status'), 'failed', await row.innerText());
    assert.match(await row.getByTestId('upload-tracker-unconfirmed').innerText(), new RegExp(`^The upload to ${TRACKER} was sent, but the site did not answer: it may have taken it`));
    await page.getByTestId('step-status-upload').and(page.locator('[data-state="failed"]')).waitFor();

    // Reloaded after the end, the release shows that end, not "not started".
    await page.reload();
    await openRelease();
    await page.locator('[data-testid="step-upload"][data-state="failed"]').waitFor();
    const ended = await openStep('upload');
    await trackerRow(ended).getByTestId('upload-tracker-unconfirmed').waitFor();

    // A reload is the same run: the release comes back with its preview, so the retry is
    // offered at once, and it asks first.
    const retry = ended.getByTestId('upload-retry');
    await waitFor('the retry offered', async () => !(await retry.isDisabled()), UI_TIMEOUT_MS, 200);
    await retry.click();
    assert.match(await ended.getByTestId('upload-retry-confirmation').innerText(), /may have taken it\. Check the site \(or run the duplicate search\) before a retry/);
    await ended.getByTestId('upload-retry-cancel').click();
    await ended.getByTestId('upload-retry-confirmation').waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 3, 'a retry reached the site without a second yes');
    assert.equal(await stepState('upload'), 'failed');
  });

  step('a cancel after sending says the site may have it, and so does the next upload', async () => {
    const panel = await openStep('upload');
    const progress = panel.getByTestId('upload-progress');
    const before = await progress.getAttribute('data-job');
    // The time-out before left the upload unanswered: the next upload says so first.
    await panel.getByTestId('upload-run').click();
    const confirmation = panel.getByTestId('upload-confirmation');
    assert.match(await confirmation.innerText(), new RegExp(`The last upload to ${TRACKER} was sent and no answer came: the site may have it\\. Check the site \\(or run the duplicate search\\) first`));
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), `Upload to ${TRACKER} anyway`);
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the new upload job', async () => !['', before].includes((await progress.getAttribute('data-job')) ?? ''), JOB_TIMEOUT_MS, 100);
    await waitFor('the upload sent to the slow site', async () => fakes.unit3d.uploads.length === 4, JOB_TIMEOUT_MS, 200);

    // Chosen beside another tracker, the running upload is still this tracker's: the step follows
    // it, and its button says why it waits. The program refuses a second upload to the site.
    const trackers = page.getByTestId('release-trackers');
    await trackers.fill(`${TRACKER} LDU`);
    const waiting = panel.getByTestId('upload-waiting');
    await waiting.waitFor();
    assert.equal(await waiting.innerText(), `The upload to ${TRACKER} is running: an upload to ${TRACKER} waits until it has ended.`);
    const run = panel.getByTestId('upload-run');
    assert.equal(await run.isDisabled(), true);
    assert.equal((await run.innerText()).trim(), `Waiting for the upload to ${TRACKER}`);
    assert.equal(await panel.getByTestId('upload-progress').getAttribute('data-state'), 'running');
    // The step says the same as the button, not that this upload runs.
    await page.getByTestId('step-status-upload').filter({ hasText: `Waiting for the upload to ${TRACKER}, already running` }).waitFor();
    await trackerRow(panel).waitFor();
    await assert.rejects(callMethod(app, 'StartTrackerUpload', releasePath, {}, {}, [TRACKER]), new RegExp(`an upload to ${TRACKER} is already running for this release`));
    await trackers.fill(TRACKER);
    await waiting.waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 4);

    // Cancelled while the site holds its answer: the row says the site may have the upload.
    await panel.getByTestId('upload-cancel').click();
    const row = trackerRow(panel);
    await row.and(page.locator('[data-status="canceled"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await row.getByTestId('upload-tracker-unconfirmed').innerText(), new RegExp(`^The upload to ${TRACKER} was canceled after it was sent: the site may have taken it\\. Check the site \\(or run the duplicate search\\)`));
    // The row says it was canceled once sent; the step, what the program holds: the site may have it.
    await page.getByTestId('step-status-upload').filter({ hasText: 'the site may have it' }).waitFor();

    // The next upload asks first, naming the site on its button; "Not now" sends nothing.
    await panel.getByTestId('upload-run').click();
    assert.match(await confirmation.innerText(), new RegExp(`The last upload to ${TRACKER} was sent and no answer came: the site may have it`));
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), `Upload to ${TRACKER} anyway`);
    await panel.getByTestId('upload-confirm-cancel').click();
    await confirmation.waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 4);
    fakes.unit3d.answerAfterMs = 0;
  });

  /**
   * An upload the program was stopped on (by `signal`) while the site held its answer: after a
   * restart, History, the Upload step and the next upload's confirmation say the site may have it.
   */
  async function stoppedWhileSent(signal) {
    fakes.unit3d.answerAfterMs = SLOW_SITE_MS;
    const sent = fakes.unit3d.uploads.length + 1;
    await upload();
    await waitFor('the upload sent to the slow site', async () => fakes.unit3d.uploads.length === sent, JOB_TIMEOUT_MS, 200);
    // Stopped as a system stops it, or killed; started again on the same data root.
    const ended = await app.stop(signal);
    const want = signal === 'SIGKILL' ? { code: null, signal } : { code: 0, signal: null };
    assert.deepEqual(ended, want, `pomex did not end as ${signal} ends it\n${app.output()}`);
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
    // The settings that name the trackers are read while the release opens: its steps still say
    // what is stored for the trackers they name.
    let opened;
    const opening = new Promise((resolve) => {
      opened = resolve;
    });
    await page.route('**/bridge/call/GetConfig', async (route) => {
      await opening;
      await route.continue();
    });
    await page.route('**/bridge/call/DetectDiscType', async (route) => {
      opened();
      await page.waitForFunction((want) => document.querySelector('[data-testid="release-trackers"]')?.value === want, TRACKER);
      await route.continue();
    });
    await page.goto(app.address);

    const sentWords = new RegExp(`The last upload to ${TRACKER} was sent and no answer came: the site may have it\\. Check the site \\(or run the duplicate search\\) first`);
    await page.getByTestId('nav-history').click();
    const listed = page.getByRole('row').filter({ hasText: FILM.title });
    assert.match(await listed.getByTestId('history-unanswered').innerText(), sentWords);
    assert.match(await listed.innerText(), /Stopped with the program/);
    assert.doesNotMatch(await listed.innerText(), /cancel/i);
    await listed.getByRole('button', { name: new RegExp(FILM.title) }).click();
    // Nobody cancelled it: the program stopped while it was under way.
    const stoppedWords = new RegExp(`The program stopped while the upload to ${TRACKER} was under way, after it was sent: the site may have taken it`);
    const latest = page.getByTestId('history-overview').getByTestId('history-upload').first();
    assert.match(await latest.innerText(), stoppedWords);
    assert.doesNotMatch(await latest.innerText(), /cancel/i);

    await openRelease();
    await page.unrouteAll({ behavior: 'wait' });
    // The restarted program reads the stored release first; under load that takes a while, so
    // the wait is for the step to settle, and then its state is checked with what it says.
    const uploadStep = page.getByTestId('step-upload');
    await uploadStep.and(page.locator(':not([data-state="idle"]):not([data-state="running"])')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(await stepState('upload'), 'failed', await uploadStep.innerText());
    const stored = await openStep('upload');
    // The step says what the program holds; the panel's stored row says the program stopped.
    const note = page.getByTestId('step-status-upload').filter({ hasText: 'no answer' });
    await note.waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await note.innerText(), new RegExp(`The last upload to ${TRACKER} went out and got no answer: the site may have it`));
    assert.doesNotMatch(await note.innerText(), /cancel/i);
    const last = stored.getByTestId('upload-last').locator(`[data-testid="upload-last-tracker"][data-tracker="${TRACKER}"]`);
    assert.match(await last.innerText(), stoppedWords);

    // The next upload asks first, naming the site on its button; "Not now" sends nothing.
    await previewMetadata();
    const panel = await openStep('upload');
    await panel.getByTestId('upload-run').click();
    const confirmation = panel.getByTestId('upload-confirmation');
    assert.match(await confirmation.innerText(), sentWords);
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), `Upload to ${TRACKER} anyway`);
    await panel.getByTestId('upload-confirm-cancel').click();
    await confirmation.waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, sent);
    fakes.unit3d.answerAfterMs = 0;
  }

  step('an upload the program was stopped on while the site held the answer reads as possibly taken after a restart', async () => {
    await stoppedWhileSent('SIGTERM');
  });

  step('an upload the program was killed on while the site held the answer reads so too after a restart', async () => {
    await stoppedWhileSent('SIGKILL');
  });

  step('an upload the site took while qBittorrent cannot be reached reads uploaded with a warning', async () => {
    // The client is gone for the rest of the run; nothing after this hands it a torrent.
    await qbit.stop();
    const panel = await upload();
    const row = trackerRow(panel);
    await rowEnded(row);
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
    assert.match(await row.getByTestId('upload-tracker-warning').innerText(), new RegExp(`^Uploaded with warnings: ${CLIENT} did not take the torrent: .*could not be reached at 127\\.0\\.0\\.1:${qbit.port}`));
    await expectUploadedWithWarning(panel, row);
    assert.match(await panel.getByTestId('upload-result').innerText(), new RegExp(`uploaded to ${TRACKER} with warnings`, 'i'));
    assert.equal(fakes.unit3d.uploads.length, 7);
  });

  step('a banned group on one of two sites: each row gives its own reason, and the retry leaves the refusing site out', async () => {
    const trackers = page.getByTestId('release-trackers');
    await trackers.fill(`${BANNING} ${OTHER}`);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    await previewMetadata();
    const panel = await openStep('upload');
    const progress = panel.getByTestId('upload-progress');
    const before = await progress.getAttribute('data-job');
    await panel.getByTestId('upload-run').click();
    // Nothing known refuses it before it is sent (no dry run ran): the user goes on.
    assert.equal(await panel.getByTestId('upload-confirm').innerText(), 'Upload anyway');
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the new upload job', async () => !['', before].includes((await progress.getAttribute('data-job')) ?? ''), JOB_TIMEOUT_MS, 100);
    const row = (t) => panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${t}"]`);
    await rowEnded(row(BANNING));
    await rowEnded(row(OTHER));
    // The first ban stops the upload to both; each row says why it got nothing.
    assert.equal(await row(BANNING).getAttribute('data-status'), 'failed', await row(BANNING).innerText());
    assert.match(await row(BANNING).innerText(), new RegExp(`${BANNING} group ${GROUP}: banned group`));
    assert.equal(await row(OTHER).getAttribute('data-status'), 'failed', await row(OTHER).innerText());
    assert.match(await row(OTHER).innerText(), new RegExp(`${OTHER} was not uploaded: ${BANNING} bans the release group ${GROUP}, which stops the upload to every tracker chosen`));
    assert.doesNotMatch(await row(OTHER).innerText(), /banned group/);
    assert.match(await panel.getByTestId('upload-result').innerText(), new RegExp(`^${BANNING} bans the release group ${GROUP}: nothing was uploaded to ${BANNING}, ${OTHER}`));
    assert.equal(fakes.unit3d.uploads.length, 7, 'a site got the upload');

    // The retry is for LDU alone: AITHER would refuse it again and stop it for both.
    const retry = panel.getByTestId('upload-retry');
    await waitFor('the retry offered', async () => !(await retry.isDisabled()), UI_TIMEOUT_MS, 200);
    assert.equal((await retry.innerText()).trim(), `Retry ${OTHER}`);
    assert.match(await panel.getByTestId('upload-retry-refused').innerText(), new RegExp(`^${BANNING} is left out: it bans the release group ${GROUP}`));
    const first = await progress.getAttribute('data-job');
    await retry.click();
    await waitFor('the retry job', async () => !['', first].includes((await progress.getAttribute('data-job')) ?? ''), JOB_TIMEOUT_MS, 100);
    await rowEnded(row(OTHER));
    assert.deepEqual(await panel.getByTestId('upload-tracker').evaluateAll((rows) => rows.map((r) => r.dataset.tracker)), [OTHER]);
    // LDU took it; the torrent client is gone since the step before, so it reads with a warning.
    assert.equal(await row(OTHER).getAttribute('data-status'), 'uploaded-with-warnings', await row(OTHER).innerText());
    assert.equal(fakes.unit3d.uploads.length, 8);

    // The dry run finds the ban. Left out there, the step speaks of LDU alone; chosen again, of both.
    const dry = await openStep('dryrun');
    await runDry(dry);
    // The panel says what the run found; the step list what the program holds of it.
    const banBlock = dry.getByTestId('dryrun-ban-stops-all');
    await banBlock.waitFor();
    assert.match(await banBlock.innerText(), new RegExp(`${BANNING} bans the group that made this release`));
    await dry.getByTestId('dryrun-leave-out').click();
    assert.equal(await trackers.inputValue(), OTHER);
    await banBlock.waitFor({ state: 'detached' });
    assert.deepEqual(await dry.getByTestId('dryrun-tracker').evaluateAll((els) => els.map((e) => e.dataset.tracker)), [OTHER]);
    await trackers.fill(`${BANNING} ${OTHER}`);
    await banBlock.waitFor();

    // The confirmation asks one question, of LDU without AITHER, and its button sends just that.
    await openStep('upload');
    const job = await progress.getAttribute('data-job');
    await panel.getByTestId('upload-run').click();
    const confirmation = panel.getByTestId('upload-confirmation');
    const asked = await confirmation.innerText();
    assert.match(asked, new RegExp(`to ${OTHER} without ${BANNING}\\? This cannot be undone`));
    assert.match(asked, new RegExp(`This release was uploaded to ${OTHER} before`));
    assert.equal((await panel.getByTestId('upload-confirm').innerText()).trim(), `Upload to ${OTHER} without ${BANNING}`);
    assert.equal(await confirmation.getByRole('button').count(), 2, 'a second way to go on');
    await panel.getByTestId('upload-confirm').click();
    await confirmation.waitFor({ state: 'detached' });
    // Pressed once, it sends what it said: no second question comes before the upload starts.
    const outcome = await waitFor(
      'the upload without the banning site, or a second question',
      async () => ((await confirmation.count()) > 0 ? 'asked again' : !['', job].includes((await progress.getAttribute('data-job')) ?? '') && 'sent'),
      JOB_TIMEOUT_MS,
      100,
    );
    assert.equal(outcome, 'sent', outcome === 'asked again' ? await confirmation.innerText() : '');
    assert.equal(await confirmation.count(), 0);
    // The choice stays as typed; the banning site is a row of the upload that says why it got nothing.
    assert.equal(await trackers.inputValue(), `${BANNING} ${OTHER}`);
    await rowEnded(row(OTHER));
    assert.deepEqual(await panel.getByTestId('upload-tracker').evaluateAll((rows) => rows.map((r) => r.dataset.tracker)), [BANNING, OTHER]);
    assert.equal(await row(OTHER).getAttribute('data-status'), 'uploaded-with-warnings', await row(OTHER).innerText());
    assert.equal(await row(BANNING).getAttribute('data-status'), 'skipped');
    const leftOut = /left out: (.+)$/m.exec(await row(BANNING).innerText());
    assert.ok(leftOut && leftOut[1].includes(GROUP) && leftOut[1].includes(BANNING), await row(BANNING).innerText());
    assert.equal(fakes.unit3d.uploads.length, 9);
    // The history keeps it too, with the same why.
    const history = await callMethod(app, 'GetHistoryOverview', releasePath);
    const kept = history.UploadHistory.find((u) => u.Tracker === BANNING);
    assert.deepEqual([kept?.Status, kept?.Reason], ['left-out', leftOut[1].trim()]);

    await trackers.fill(TRACKER);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
  });

  step('an upload known to be refused is not offered, before and after the dry run, and says why and what mends it', async () => {
    // A site that needs three screenshots, and none chosen.
    const config = JSON.parse(await callMethod(app, 'GetConfig'));
    const [section, key] = findSetting(config, /^min_?successful_?(image_?)?uploads$/i);
    await page.getByTestId('nav-settings').click();
    await page.getByTestId(`settings-section-${section}`).locator('summary').click();
    const field = page.getByTestId(`setting-${section}-${key}`);
    await page.waitForFunction((el) => el.value.trim() !== '', await field.elementHandle());
    await field.fill('3');
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    await page.getByTestId('nav-release').click();
    await previewMetadata();

    // Known before any dry run: with no screenshot chosen the description carries none.
    const before = await openStep('upload');
    await before.getByTestId('upload-blocked').filter({ hasText: `The upload to ${TRACKER} would fail: its description would carry 0 uploaded screenshots` }).waitFor();
    assert.equal(await before.getByTestId('upload-run').isDisabled(), true);

    const dry = await openStep('dryrun');
    await runDry(dry);
    const panel = await openStep('upload');
    const blocked = panel.getByTestId('upload-blocked');
    await blocked.waitFor();
    const why = await blocked.innerText();
    assert.match(why, new RegExp(`^The upload to ${TRACKER} would fail: its description would carry 0 uploaded screenshots, and the settings ask for at least 3\\. To mend it, choose screenshots in the Screenshots step`));
    assert.doesNotMatch(why, /min_successful_image_uploads/);
    assert.equal(await panel.getByTestId('upload-run').isDisabled(), true);
    assert.equal(fakes.unit3d.uploads.length, 9);

    // The floor goes back to none, so the steps after this one judge descriptions without images.
    await page.getByTestId('nav-settings').click();
    await page.getByTestId(`settings-section-${section}`).locator('summary').click();
    await page.waitForFunction((el) => el.value.trim() !== '', await field.elementHandle());
    await field.fill('0');
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    await page.getByTestId('nav-release').click();
  });

  step('the same ids keep a saved description; other ids drop it, and the Description step says so', async () => {
    await previewMetadata();
    const [kept] = await descriptionGroups(() => true);
    assert.ok(kept.bbcode.includes(OWN_WORDS), kept.bbcode);
    assert.equal(await page.getByTestId('desc-dropped').count(), 0);

    // Other ids: the stored facts of the old title go, and the edit with them, said on the step.
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId + 1));
    const panel = await openStep('metadata');
    await panel.getByTestId('metadata-run').click();
    await page.getByTestId('step-status-metadata').and(page.locator('[data-state="done"], [data-state="failed"], [data-state="blocked"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    // The fake knows no other film: the lookup of the other id finds nothing, and the user puts
    // the right id back. What was dropped stays dropped, and said.
    await previewMetadata();
    const [after] = await descriptionGroups((gs) => !gs[0].bbcode.includes(OWN_WORDS));
    assert.ok(!after.bbcode.includes(OWN_WORDS), after.bbcode);
    const dropped = page.getByTestId('desc-dropped');
    await dropped.waitFor();
    assert.match(await dropped.innerText(), new RegExp(`Your description saved for ${TRACKER} was dropped with the old title's facts \\(the ids changed: TMDB ${FILM.tmdbId} → ${FILM.tmdbId + 1}\\)`));
    await page.locator('[data-testid="step-description"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });
  });

  step('kept every request on the fakes it was meant for', async () => {
    assert.equal(fakes.catchAll.requests.length, 0, fakes.catchAll.requests.map((r) => r.path).join(', '));
    assert.deepEqual(pageErrors, []);
  });
});

