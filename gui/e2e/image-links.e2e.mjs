// A link is its picture's, through the real program in browser mode. A DVD's menus captured,
// uploaded to the image host and captured again: the second round's Description, Dry run and
// upload complete from the screen, and the host holds each picture's bytes once. Then, on a film,
// links held only for another host and another scope: the upload's confirmation says every
// picture goes to the image host now, and the host receives that many. Last, a still film whose
// frames at other times hold the same bytes as the pictures the host holds: the confirmation says
// they are linked before, and the host receives nothing during the upload. Every outside service
// is a fake on 127.0.0.1 (fakes.mjs) but qBittorrent, which is real; the disc comes from the test
// kit's builders (make_e2e_discs).
//
//   node image-links.e2e.mjs <path to pomex> <path to make_e2e_discs> [<output folder>]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe } from 'node:test';
import { DATA_FOLDER, UI_TIMEOUT_MS, launchBrowser, loadBrowserKit, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { makeRelease } from './kit/media.mjs';
import {
  RELEASE_RUN,
  chooseFramesAt,
  menuDVDPath,
  openReleaseIn,
  openStep,
  previewWithIds,
  programMakerAndOutput,
  releaseRunSettings,
  startMenuDVDRun,
  startReleaseRun,
  stepDone,
  stepRunner,
  stopReleaseRun,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 30 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 300_000;
const TRACKER = RELEASE_RUN.tracker;
const SCREENS = 3;
// Frames captured at other times than the suggested ones (the clip is 12 s long).
const OTHER_TIMES = ['1.5', '4.25', '10.75'];

const { bin, maker, outputDir } = programMakerAndOutput('image-links.e2e.mjs', 'image-links');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** The page of a run: a browser on the program's address. */
async function openPage(ctx, sandbox, address) {
  ctx.browser = await launchBrowser(chromium, chromiumPath, sandbox);
  const context = await ctx.browser.newContext({ viewport: { width: 1200, height: 820 } });
  context.setDefaultTimeout(UI_TIMEOUT_MS);
  ctx.page = await context.newPage();
  ctx.page.on('pageerror', (err) => ctx.pageErrors.push(String(err)));
  await ctx.page.goto(address);
}

/** Each picture's bytes the image host holds more than once, by digest. */
function heldTwice(pixhost) {
  const seen = new Map();
  for (const u of pixhost.uploads) {
    const d = sha256(u.bytes);
    seen.set(d, (seen.get(d) ?? 0) + 1);
  }
  return [...seen].filter(([, n]) => n > 1).map(([d, n]) => `${d.slice(0, 12)} ×${n}`);
}

/**
 * Opens the upload's confirmation and reads what it says goes to the image host: how many
 * pictures are linked before and how many are uploaded now.
 */
async function confirmationNumbers(page) {
  const up = await openStep(page, 'upload');
  await waitFor('the upload offered', async () => !(await up.getByTestId('upload-run').isDisabled()), UI_TIMEOUT_MS, 200);
  await up.getByTestId('upload-run').click();
  await up.getByTestId('upload-confirm').waitFor();
  const said = (await up.getByTestId('upload-sends').innerText()).trim();
  const number = (re) => Number(re.exec(said)?.[1] ?? 0);
  return { up, said, linked: number(/(\d+) linked before/), now: number(/(\d+) uploaded to the image host now/) };
}

/** Confirms the upload and waits for the site to get it and the step to end. */
async function confirmAndWait(ctx, up) {
  const before = ctx.fakes.unit3d.uploads.length;
  await up.getByTestId('upload-confirm').click();
  await waitFor('the upload on the site', async () => ctx.fakes.unit3d.uploads.length === before + 1, JOB_TIMEOUT_MS);
  await waitFor('the upload to end', async () => ['done', 'warned', 'failed'].includes(await ctx.stateOf('upload')), JOB_TIMEOUT_MS, 200);
}

describe('DVD menus captured again are the pictures the host holds', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const releasePath = menuDVDPath(discRoot);
  const fakes = {};
  const ctx = { fakes, page: null, browser: null, pageErrors: [] };
  const run = {};
  const step = stepRunner(join(outputDir, 'dvd'), fakes, () => ({ page: ctx.page, app: run.app }));
  ctx.stateOf = (id) => ctx.page.getByTestId(`step-${id}`).getAttribute('data-state');
  const runStep = async (id, button) => {
    const panel = await openStep(ctx.page, id);
    await panel.getByTestId(button).click();
    await stepDone(ctx.page, id, JOB_TIMEOUT_MS);
    return panel;
  };
  const captureMenus = async () => {
    const menus = await openStep(ctx.page, 'menus');
    await menus.getByTestId('menus-capture').click();
    await ctx.page.locator('[data-testid="step-menus"][data-state="running"]').waitFor({ timeout: UI_TIMEOUT_MS }).catch(() => undefined);
    await stepDone(ctx.page, 'menus', JOB_TIMEOUT_MS);
  };

  before(async () => {
    rmSync(join(outputDir, 'dvd'), { recursive: true, force: true });
    mkdirSync(join(outputDir, 'dvd'), { recursive: true });
    await startMenuDVDRun(run, fakes, { bin, maker, sandbox, discRoot, tracker: TRACKER, screens: 2 });
    await openPage(ctx, sandbox, run.app.address);
  });
  after(() => stopReleaseRun({ ...run, browser: ctx.browser }, fakes, sandbox));

  step('opens the DVD, captures its frames and menus, uploads the images', async () => {
    const page = ctx.page;
    await openReleaseIn(page, releasePath, TRACKER, JOB_TIMEOUT_MS);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);
    const shots = await openStep(page, 'screenshots');
    const capture = shots.getByTestId('shots-capture');
    if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
    await capture.click();
    await stepDone(page, 'screenshots', JOB_TIMEOUT_MS);
    await captureMenus();
    const images = await openStep(page, 'images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= 2, UI_TIMEOUT_MS, 200);
    await images.getByTestId('images-upload').click();
    await stepDone(page, 'images', JOB_TIMEOUT_MS);
    ctx.firstRound = fakes.pixhost.uploads.length;
    assert.ok(ctx.firstRound > 2, `${ctx.firstRound} pictures reached the host: the menus are not among them`);
  });

  step('menus captured again: Description, Dry run and the upload complete from the screen, each picture sent once', async () => {
    await captureMenus();
    await runStep('description', 'desc-build');
    const dry = await openStep(ctx.page, 'dryrun');
    await dry.getByTestId('dryrun-noseed').check();
    await dry.getByTestId('dryrun-run').click();
    await stepDone(ctx.page, 'dryrun', JOB_TIMEOUT_MS);
    for (const id of ['menus', 'images', 'description', 'dryrun']) assert.equal(await ctx.stateOf(id), 'done', id);
    const { up, said, now } = await confirmationNumbers(ctx.page);
    assert.equal(now, 0, said);
    const before = fakes.pixhost.uploads.length;
    await confirmAndWait(ctx, up);
    assert.equal(await ctx.stateOf('upload'), 'done', (await ctx.page.getByTestId('step-status-upload').innerText()).trim());
    assert.equal(fakes.pixhost.uploads.length, before, 'the upload sent the host pictures it holds');
    assert.deepEqual(heldTwice(fakes.pixhost), []);
  });

  step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(fakes), []);
    assert.deepEqual(ctx.pageErrors, []);
  });
});

/** A film release run of its own: the fakes, qBittorrent, the program, a page on it. */
function filmRun(name, { still = false } = {}) {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  const ctx = { sandbox, fakes, run, page: null, browser: null, releasePath: '', pageErrors: [] };
  ctx.step = stepRunner(join(outputDir, name), fakes, () => ({ page: ctx.page, app: run.app }));
  ctx.stateOf = (id) => ctx.page.getByTestId(`step-${id}`).getAttribute('data-state');
  ctx.db = join(sandbox.config, DATA_FOLDER, 'db.sqlite');
  ctx.sql = (statement) => {
    const r = spawnSync('sqlite3', [ctx.db, statement], { encoding: 'utf8' });
    assert.equal(r.status, 0, `sqlite3 failed: ${r.stderr}`);
    return r.stdout;
  };
  ctx.openAndCapture = async () => {
    await openReleaseIn(ctx.page, ctx.releasePath, TRACKER, JOB_TIMEOUT_MS);
    await previewWithIds(ctx.page, FILM, JOB_TIMEOUT_MS);
    const shots = await openStep(ctx.page, 'screenshots');
    await shots.getByTestId('shots-spread').click();
    await shots.getByTestId('shots-capture').click();
    await stepDone(ctx.page, 'screenshots', JOB_TIMEOUT_MS);
    return shots;
  };
  ctx.uploadImages = async () => {
    const images = await openStep(ctx.page, 'images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS);
    await images.getByTestId('images-upload').click();
    await stepDone(ctx.page, 'images', JOB_TIMEOUT_MS);
  };
  before(async () => {
    rmSync(join(outputDir, name), { recursive: true, force: true });
    mkdirSync(join(outputDir, name), { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
    fakes.catchAll = await startCatchAllFake();
    ctx.releasePath = (await startReleaseRun(run, bin, sandbox, fakes, releaseRunSettings(TRACKER, [], SCREENS))).releasePath;
    // A still picture: every frame holds the same bytes, whenever it is taken.
    if (still) await makeRelease(dirname(ctx.releasePath), RELEASE_RUN.basename, RELEASE_RUN.title, { look: 'drawbox=c=gray:t=fill' });
    await openPage(ctx, sandbox, run.app.address);
  });
  after(() => stopReleaseRun({ ...run, browser: ctx.browser }, fakes, sandbox));
  return ctx;
}

describe('links held for another host and another scope are not what the upload uses', () => {
  const r = filmRun('elsewhere');

  r.step('captured and uploaded, then the links moved to another host and another scope', async () => {
    await r.openAndCapture();
    await r.uploadImages();
    assert.equal(r.fakes.pixhost.uploads.length, SCREENS);
    // As a database of another set-up holds them: on a host owned by another tracker, and on the
    // same host for another tracker's scope.
    r.sql(
      "INSERT INTO uploaded_images (source_path, image_path, host, usage_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, image_digest) " +
        "SELECT source_path, image_path, 'pixhost', 'tracker:BLU', img_url, raw_url, web_url, size_bytes, uploaded_at, image_digest FROM uploaded_images;",
    );
    r.sql("UPDATE uploaded_images SET host = 'ptpimg', usage_scope = 'tracker:PTP' WHERE usage_scope = 'global';");
    assert.equal(r.sql("SELECT COUNT(*) FROM uploaded_images WHERE usage_scope = 'global';").trim(), '0');
  });

  r.step('the confirmation\'s numbers are the pictures the image host receives during the upload', async () => {
    await r.page.reload();
    await openReleaseIn(r.page, r.releasePath, TRACKER, JOB_TIMEOUT_MS);
    const { up, said, linked, now } = await confirmationNumbers(r.page);
    assert.deepEqual([linked, now], [0, SCREENS], said);
    const before = r.fakes.pixhost.uploads.length;
    await confirmAndWait(r, up);
    assert.equal(r.fakes.pixhost.uploads.length - before, now, said);
  });

  r.step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(r.fakes), []);
    assert.deepEqual(r.pageErrors, []);
  });
});

describe('frames of a still picture taken again at other times are the picture the host holds', () => {
  const r = filmRun('still', { still: true });

  r.step('captured and uploaded: the host gets the one picture once', async () => {
    await r.openAndCapture();
    await r.uploadImages();
    assert.equal(r.fakes.pixhost.uploads.length, 1, 'the same bytes went to the host more than once');
  });

  r.step('frames at other times chosen: the confirmation says they are linked, and the host receives nothing', async () => {
    await chooseFramesAt(await openStep(r.page, 'screenshots'), OTHER_TIMES, JOB_TIMEOUT_MS);
    const { up, said, linked, now } = await confirmationNumbers(r.page);
    assert.deepEqual([linked, now], [SCREENS, 0], said);
    const before = r.fakes.pixhost.uploads.length;
    await confirmAndWait(r, up);
    assert.equal(r.fakes.pixhost.uploads.length - before, now, said);
    assert.deepEqual(heldTwice(r.fakes.pixhost), []);
  });

  r.step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(r.fakes), []);
    assert.deepEqual(r.pageErrors, []);
  });
});
