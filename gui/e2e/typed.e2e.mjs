// What the user types for a release stays with it, through the real program in browser mode:
// film B is worked on with its own ids; film A is opened, given other ids and an Edition typed
// ("Extended"), and uploaded; B opened again with nothing typed shows its own ids and no Edition,
// and its upload carries B's ids and B's own name, its cut kept, in the form the site receives.
// Then B's frames are captured and dry-run without links: the dry run says it sent them to the
// image host, the upload's confirmation says what its descriptions carry, and once the site took
// them the Description step, never run, reads done.
// Every outside service is a fake on 127.0.0.1 (fakes.mjs); the torrent client is one nothing
// answers, so the uploads read uploaded with warnings.
//
//   node typed.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, launchBrowser, loadBrowserKit, makeSandbox, startProgram, writeSeedSettings } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { makeRelease } from './kit/media.mjs';
import { RELEASE_RUN, loopbackEndpoints, mainSettingsLines, openStep, programAndOutput, stepDone, stepRunner, trackerSettingsLines, waitFor } from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 15 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const { tracker: TRACKER, trackerKey: TRACKER_KEY } = RELEASE_RUN;
// A second film the metadata fake knows beside FILM.
const OTHER_FILM = { tmdbId: 434343, imdbId: 4343434, imdbText: 'tt4343434', title: 'Loopback Horizon', year: 2019, overview: 'Another signal.' };
const FILM_A = { film: OTHER_FILM, basename: 'Loopback.Horizon.2019.1080p.WEB-DL.AAC2.0.H.264-LOOPB' };
const FILM_B = { film: FILM, basename: 'Loopback.Meridian.2021.Directors.Cut.1080p.WEB-DL.AAC2.0.H.264-LOOPB' };
const TYPED_EDITION = 'Extended';
const SCREENS = 2;

const { bin, outputDir } = programAndOutput('typed.e2e.mjs', 'typed');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('typed inputs belong to the release they were typed for', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  let app = null;
  let browser = null;
  let page = null;
  const paths = {};
  const step = stepRunner(outputDir, fakes, () => ({ page, app }));

  const idBox = (f) => page.getByTestId(`id-override-${f}`);
  const editionBox = () => page.getByLabel('Edition override', { exact: true });

  async function open(path) {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(path);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await page.locator('details.fold', { has: page.locator('summary', { hasText: 'Name overrides' }) }).evaluate((el) => {
      el.open = true;
    });
  }

  async function typeIds(film) {
    await idBox('TMDBID').fill(String(film.tmdbId));
    await idBox('IMDBID').fill(film.imdbText);
  }

  async function preview() {
    const panel = await openStep(page, 'metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDone(page, 'metadata', JOB_TIMEOUT_MS);
  }

  /** Uploads the open release and answers what the site received of it. */
  async function upload() {
    const sent = fakes.unit3d.uploads.length;
    const panel = await openStep(page, 'upload');
    await panel.getByTestId('upload-run').click();
    const said = (await panel.getByTestId('upload-names').innerText()).trim();
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the site to receive the upload', async () => fakes.unit3d.uploads.length > sent, JOB_TIMEOUT_MS, 200);
    const row = panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);
    await row.and(page.locator('[data-status="uploaded-with-warnings"], [data-status="failed"], [data-status="success"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(fakes.unit3d.uploads.length, sent + 1);
    const fields = fakes.unit3d.uploads[sent].fields;
    // The confirmation named what the site then received.
    assert.equal(said, `${TRACKER} receives ${fields.name}`);
    return fields;
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake([FILM, OTHER_FILM]);
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    fakes.pixhost = await startImageHostFake();
    const endpointsFile = join(sandbox.root, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
    writeSeedSettings(
      sandbox,
      [
        ...mainSettingsLines(fakes.metadata),
        'image_hosting:',
        '  img_host_1: "pixhost"',
        'screenshot_handling:',
        `  screens: ${SCREENS}`,
        '  min_successful_image_uploads: 0',
        ...trackerSettingsLines(TRACKER, TRACKER_KEY, fakes),
        ...UNREACHABLE_CLIENT_LINES,
        '',
      ].join('\n'),
    );
    for (const [key, { film, basename }] of Object.entries({ A: FILM_A, B: FILM_B })) {
      paths[key] = await makeRelease(join(sandbox.root, 'media', basename), basename, film.title);
    }
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(app.address);
  });

  after(async () => {
    try {
      await browser?.close();
    } finally {
      try {
        await app?.stop();
      } finally {
        for (const f of Object.values(fakes)) await f.close();
        sandbox.remove();
      }
    }
  });

  step("film B is previewed with its own ids", async () => {
    await open(paths.B);
    await typeIds(FILM_B.film);
    await preview();
  });

  step('film A, opened with its ids and an Edition typed, is uploaded with them', async () => {
    await open(paths.A);
    // Nothing of B's shows for A.
    assert.equal(await idBox('TMDBID').inputValue(), '');
    await typeIds(FILM_A.film);
    await editionBox().fill(TYPED_EDITION);
    await preview();
    const fields = await upload();
    assert.equal(String(fields.tmdb), String(OTHER_FILM.tmdbId));
    assert.equal(String(fields.imdb), String(OTHER_FILM.imdbId));
    assert.match(fields.name, new RegExp(`\\b${TYPED_EDITION}\\b`), fields.name);
  });

  step("film B opened with nothing typed shows and uploads B's own ids and name", async () => {
    await open(paths.B);
    // The boxes hold what B was worked on with, nothing typed for A.
    await waitFor("B's ids in the boxes", async () => (await idBox('TMDBID').inputValue()) === String(FILM.tmdbId), UI_TIMEOUT_MS, 100);
    assert.equal(await idBox('IMDBID').inputValue(), FILM.imdbText);
    assert.equal(await editionBox().inputValue(), '');
    await page.locator('[data-testid="step-metadata"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });
    const fields = await upload();
    assert.equal(String(fields.tmdb), String(FILM.tmdbId));
    assert.equal(String(fields.imdb), String(FILM.imdbId));
    assert.doesNotMatch(fields.name, new RegExp(`\\b${TYPED_EDITION}\\b`), fields.name);
    assert.match(fields.name, /Director'?s Cut/i, fields.name);
    assert.match(fields.name, /Loopback Meridian/, fields.name);
  });

  step("a dry run over B's frames says it sent them to the image host; the confirmation says what goes", async () => {
    const shots = await openStep(page, 'screenshots');
    await shots.getByTestId('shots-capture').click();
    await stepDone(page, 'screenshots', JOB_TIMEOUT_MS);
    assert.equal(fakes.pixhost.uploads.length, 0);
    const dry = await openStep(page, 'dryrun');
    await dry.getByTestId('dryrun-noseed').check();
    await dry.getByTestId('dryrun-run').click();
    await stepDone(page, 'dryrun', JOB_TIMEOUT_MS);
    const entry = dry.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    assert.equal(fakes.pixhost.uploads.length, SCREENS);
    // A ready entry starts folded: what it says is inside.
    await entry.evaluate((el) => {
      el.open = true;
    });
    assert.equal((await entry.getByTestId('dryrun-images').innerText()).trim(), `Uploaded ${SCREENS} screenshots to pixhost for this dry run.`);
    assert.doesNotMatch(await page.locator('.step-head').innerText(), /without sending/);
    const panel = await openStep(page, 'upload');
    await panel.getByTestId('upload-run').click();
    assert.equal(
      (await panel.getByTestId('upload-sends').innerText()).trim(),
      `The upload sends the descriptions the dry run showed for ${TRACKER} with the ${SCREENS} screenshots chosen: ${SCREENS} linked before.`,
    );
    assert.notEqual(await page.getByTestId('step-description').getAttribute('data-state'), 'done');
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the site to receive the upload', async () => fakes.unit3d.uploads.length === 3, JOB_TIMEOUT_MS, 200);
    // The descriptions the site took are the Description step's result, which was never run.
    await page.locator('[data-testid="step-description"][data-state="done"]').waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(await page.getByTestId('step-images').getAttribute('data-state'), 'done');
    assert.equal(fakes.pixhost.uploads.length, SCREENS, 'the upload sent the frames again');
  });
});
