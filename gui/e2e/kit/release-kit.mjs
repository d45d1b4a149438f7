// What the runs that take a release through the program share: every outside address on a
// loopback fake, the seeded settings of a UNIT3D tracker, and waits on the release screen.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './fakes.mjs';
import { UI_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, callMethod, launchBrowser, makeSandbox, startProgram, writeSeedSettings } from './harness.mjs';
import { makeRelease, writeDiscs } from './media.mjs';
import { startQbittorrent } from './qbittorrent.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PNG_MAGIC = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The names of the program's endpoint table, read from its source so a new entry is covered too. */
export function endpointNames() {
  const source = readFileSync(join(here, '..', '..', '..', 'src', 'endpoints', 'endpoints.cpp'), 'utf8');
  const names = [...source.matchAll(/Entry\{"([a-z0-9_]+)",/g)].map((m) => m[1]);
  assert.ok(names.length > 10, 'the endpoint table was not found in src/endpoints/endpoints.cpp');
  return names;
}

/**
 * The trackers of the embedded defaults that carry a site address, read from them so a new
 * tracker is covered too. The run points every one of them at the catch-all: whatever the
 * program or the page asks of a tracker site (an icon, a banned-group list) stays on loopback.
 */
export function defaultTrackerSites() {
  const yaml = readFileSync(join(here, '..', '..', '..', 'src', 'config', 'defaults.yaml'), 'utf8');
  const section = /^trackers:\n((?:[ #].*\n|\n)*)/m.exec(yaml);
  assert.ok(section, 'no trackers section in src/config/defaults.yaml');
  const sites = [];
  let current = null;
  for (const line of section[1].split('\n')) {
    const key = /^ {2}([A-Z0-9]+):\s*$/.exec(line);
    if (key) current = key[1];
    else if (current && /^ {4}url:/.test(line)) sites.push(current);
  }
  assert.ok(sites.length > 10, 'no tracker sites found in src/config/defaults.yaml');
  return sites;
}

/**
 * The endpoint table with every address on the catch-all but the metadata APIs and the image
 * host, checked to be loopback addresses.
 */
export function loopbackEndpoints(fakes) {
  const addresses = Object.fromEntries(endpointNames().map((n) => [n, `${fakes.catchAll.base}/${n}`]));
  Object.assign(addresses, {
    tmdb: fakes.metadata.tmdbBase,
    tmdb_images: fakes.metadata.tmdbImages,
    imdb_graphql: fakes.metadata.imdbGraphQL,
    ...(fakes.pixhost ? { pixhost: fakes.pixhost.base } : {}),
  });
  for (const [name, address] of Object.entries(addresses)) assert.match(address, /^http:\/\/127\.0\.0\.1:\d+(\/|$)/, name);
  return addresses;
}

/**
 * The settings of one UNIT3D tracker on its fake (and of `also`, more UNIT3D trackers on the same
 * fake), every other tracker site on the catch-all.
 */
export function trackerSettingsLines(tracker, apiKey, { unit3d, catchAll }, also = []) {
  const onFake = [tracker, ...also];
  const others = defaultTrackerSites()
    .filter((t) => !onFake.includes(t))
    .flatMap((t) => [`  ${t}:`, `    url: "${catchAll.base}/site/${t.toLowerCase()}"`]);
  return [
    'trackers:',
    `  default_trackers: ["${tracker}"]`,
    ...onFake.flatMap((t) => [
      `  ${t}:`,
      `    api_key: "${apiKey}"`,
      `    url: "${unit3d.base}"`,
      // The duplicate search takes the site from the announce address (else the catalog's), the
      // upload from `url`: both name the fake.
      `    announce_url: "${unit3d.base}/announce/e2e-passkey"`,
    ]),
    ...others,
  ];
}

/** The PNG's width and height from its header. */
export function pngSize(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(PNG_MAGIC), 'not a PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

export async function waitFor(what, probe, timeoutMs, everyMs = 500) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > until) throw new Error(`${what}: not seen within ${timeoutMs} ms (last: ${last?.message ?? JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** Opens a step of the release and answers its panel. */
export async function openStep(page, id) {
  await page.getByTestId(`step-${id}`).click();
  const panel = page.getByTestId(`step-panel-${id}`);
  await panel.waitFor();
  return panel;
}

/** Opens the release at this path in the page, with these trackers typed over the default, as a user does. */
export async function openReleaseIn(page, releasePath, trackers, timeout) {
  await page.getByTestId('nav-release').click();
  await page.getByTestId('release-path').fill(releasePath);
  // The settings fill in the default tracker a moment after the screen shows: typed over after that.
  const field = page.getByTestId('release-trackers');
  await waitFor('the default tracker', async () => (await field.inputValue()).trim() !== '', timeout, 100);
  await field.fill(trackers);
  await page.getByTestId('release-open').click();
  await page.locator('[data-testid="step-open"][data-state="done"]').waitFor({ timeout });
}

/**
 * A browser with one page of the size the window has, on the program's address; the page's
 * uncaught errors are added to `pageErrors` when given.
 */
export async function browserOn(chromium, chromiumPath, sandbox, app, pageErrors = null) {
  const browser = await launchBrowser(chromium, chromiumPath, sandbox);
  const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
  context.setDefaultTimeout(UI_TIMEOUT_MS);
  const page = await context.newPage();
  if (pageErrors) page.on('pageerror', (err) => pageErrors.push(String(err)));
  await page.goto(app.address);
  return { browser, page };
}

/** Captures the planned frames for the descriptions, then uploads the images of at least `screens` candidates; each step reads done. */
export async function captureAndUploadImages(page, screens, timeout) {
  const shots = await openStep(page, 'screenshots');
  const capture = shots.getByTestId('shots-capture');
  if (await capture.isDisabled()) await shots.getByTestId('shots-spread').click();
  await capture.click();
  await stepDone(page, 'screenshots', timeout);
  const images = await openStep(page, 'images');
  await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= screens, UI_TIMEOUT_MS, 200);
  await images.getByTestId('images-upload').click();
  await stepDone(page, 'images', timeout);
}

/** Confirms the upload asked in the Upload panel and waits for the tracker's row to end; answers the row. */
export async function confirmUploadTo(page, panel, tracker, timeout) {
  await panel.getByTestId('upload-confirm').click();
  const row = panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${tracker}"]`);
  await row.and(page.locator('[data-status="failed"], [data-status="success"], [data-status="uploaded-with-warnings"]')).waitFor({ timeout });
  return row;
}

const ENDED_JOB = ['completed', 'completed_with_errors', 'failed', 'canceled'];

/**
 * Starts an upload of the release under the film's ids through the program's own method (the
 * trackers in `leftOut` left out with why) and answers its snapshot once it has ended.
 */
export async function uploadUntilEnded(app, releasePath, film, trackers, leftOut, timeout) {
  const ids = { TMDBID: film.tmdbId, IMDBID: Number(film.imdbText.replace(/^tt/, '')) };
  const id = await callMethod(app, 'StartTrackerUpload', releasePath, ids, null, trackers, [], {}, null, false, false, '', leftOut);
  return waitFor(
    `the upload to ${trackers.join(', ')}`,
    async () => {
      const s = await callMethod(app, 'GetTrackerUploadSnapshot', id);
      return ENDED_JOB.includes(s.status) && s;
    },
    timeout,
    200,
  );
}

/**
 * Has qBittorrent check every piece of the torrent again, and answers the torrent once the check
 * found the files whole (`whole`) or not: the state read just after the request may be the one before it.
 */
export async function recheckTorrent(qbit, hash, whole, timeout) {
  await qbit.api('torrents/recheck', { hashes: hash });
  return waitFor(
    `qBittorrent to check the torrent again and find the files ${whole ? 'whole' : 'missing'}`,
    async () => {
      const [t] = await qbit.api(`torrents/info?hashes=${hash}`);
      return t && !/^checking|^queuedForChecking|^moving|^metaDL/.test(t.state) && (t.progress === 1) === whole && t;
    },
    timeout,
    500,
  );
}

/** Waits until a step no longer runs, and answers the state it ended in. */
export function stepSettled(page, id, timeout) {
  return waitFor(`${id} to end`, async () => {
    const s = await page.getByTestId(`step-${id}`).getAttribute('data-state');
    return s !== 'running' && s !== 'idle' && s;
  }, timeout, 100);
}

/** Waits until a step's status line says done, failing early with its text when it failed or was blocked. */
export async function stepDone(page, id, timeout) {
  const status = page.getByTestId(`step-status-${id}`);
  await status.and(page.locator('[data-state="done"], [data-state="failed"], [data-state="blocked"]')).waitFor({ timeout });
  const state = await status.getAttribute('data-state');
  if (state !== 'done') {
    const panel = page.getByTestId(`step-panel-${id}`);
    assert.fail(`step ${id} ended ${state}: ${(await panel.innerText()).slice(0, 2000)}`);
  }
}

/**
 * Types `text` into `field` until it holds it: right after an Open the page may still fill the
 * box with what the release was last worked with, and a fill caught by that lands beside it.
 */
export async function typeSettled(field, text) {
  // Typed once whatever the box holds: the user's typing is what marks the ids as this Open's.
  await field.fill(text);
  await waitFor(`the box to hold ${text}`, async () => {
    if ((await field.inputValue()) !== text) await field.fill(text);
    return (await field.inputValue()) === text;
  }, UI_TIMEOUT_MS, 100);
}

/** Gives the open release the film's ids and starts its metadata preview; answers the step's panel. */
export async function startPreviewWithIds(page, film) {
  await page.getByTestId('release-ids').evaluate((el) => {
    el.open = true;
  });
  await typeSettled(page.getByTestId('id-override-TMDBID'), String(film.tmdbId));
  await typeSettled(page.getByTestId('id-override-IMDBID'), film.imdbText);
  const panel = await openStep(page, 'metadata');
  await panel.getByTestId('metadata-run').click();
  return panel;
}

/** Gives the open release the film's ids and previews its metadata until the step reads done. */
export async function previewWithIds(page, film, timeout) {
  await startPreviewWithIds(page, film);
  await stepDone(page, 'metadata', timeout);
}

/** The tracker, the film and the qBittorrent login the runs that upload a release share. */
export const RELEASE_RUN = {
  // A UNIT3D id of the catalog with no site specials, no image-host limits and no banned-group
  // list fetched from the site, so the runs exercise the generic adapter.
  tracker: 'FRIKI',
  trackerKey: 'e2e-unit3d-key-not-a-secret',
  basename: 'Loopback.Meridian.2021.1080p.WEB-DL.AAC2.0.H.264-LOOPB',
  title: 'Loopback Meridian',
  qbitUser: 'e2e',
  qbitPass: 'e2e-qbit-pass-not-a-secret',
  qbitPassChanged: 'e2e-qbit-pass-changed-not-a-secret',
};

/**
 * The program named on the command line (or by POMEX_BIN) and the folder for the run's
 * screenshots; the program starts in its own working folder, so a relative path is resolved here.
 */
export function programAndOutput(script, outputName) {
  const given = process.argv[2] ?? process.env.POMEX_BIN;
  if (!given) {
    console.error(`usage: node ${script} <path to pomex> [<output folder>]`);
    process.exit(2);
  }
  const outputDir = resolve(process.argv[3] ?? process.env.POMEX_E2E_OUTPUT ?? join(process.cwd(), 'e2e-output', outputName));
  return { bin: resolve(given), outputDir };
}

/**
 * The program, the disc maker (make_e2e_discs) and the folder for the step screenshots named on
 * the command line of a run over discs; a relative path is resolved here, as above.
 */
export function programMakerAndOutput(script, outputName) {
  const [given, maker] = process.argv.slice(2);
  if (!given || !maker) {
    console.error(`usage: node ${script} <path to pomex> <path to make_e2e_discs> [<output folder>]`);
    process.exit(2);
  }
  const outputDir = resolve(process.argv[4] ?? join(process.cwd(), 'e2e-output', outputName));
  return { bin: resolve(given), maker: resolve(maker), outputDir };
}

/** The main settings of a release run: the metadata fake's key, nothing that looks outside. */
/** Screenshots hosted on the pixhost fake: this many taken, and as many needed on the site. */
export function screenshotSettingsLines(screens) {
  return ['image_hosting:', '  img_host_1: "pixhost"', 'screenshot_handling:', `  screens: ${screens}`, `  min_successful_image_uploads: ${screens}`];
}

export function mainSettingsLines(metadata) {
  return [
    'main_settings:',
    `  tmdb_api: "${metadata.tmdbKey}"`,
    '  update_notification: false',
    // The scene lookup would only reach the catch-all; it has nothing to find for this release.
    '  scene_detection: false',
  ];
}

/** The settings lines of the one qBittorrent client, the default one. */
export function clientSettingsLines(qbit, client = 'qbittorrent') {
  return [
    'client_setup:',
    `  default_torrent_client: "${client}"`,
    'torrent_clients:',
    `  ${client}:`,
    `    qbit_url: "http://${qbit.host}"`,
    `    qbit_port: ${qbit.port}`,
    `    qbit_user: "${qbit.username}"`,
    `    qbit_pass: "${qbit.password}"`,
  ];
}

/**
 * The settings of a run on `tracker` (and `also`, on the same fake) with `screens` screenshots
 * hosted on the pixhost fake and the one qBittorrent, as startReleaseRun takes them.
 */
export function releaseRunSettings(tracker, also, screens) {
  return ({ metadata, unit3d, catchAll, qbit }) =>
    [
      ...mainSettingsLines(metadata),
      ...screenshotSettingsLines(screens),
      ...trackerSettingsLines(tracker, RELEASE_RUN.trackerKey, { unit3d, catchAll }, also),
      ...clientSettingsLines(qbit),
      '',
    ].join('\n');
}

/**
 * The settings of a run on the one tracker with no screenshots whose one qBittorrent is given a
 * path map: the program's `local` folder is `clientView` where the client looks, as startReleaseRun
 * takes them. `more` are further lines (a log level).
 */
export function pathMapRunSettings(local, clientView, more = []) {
  return ({ metadata, unit3d, catchAll, qbit }) =>
    [
      ...mainSettingsLines(metadata),
      'screenshot_handling:',
      '  min_successful_image_uploads: 0',
      ...more,
      ...trackerSettingsLines(RELEASE_RUN.tracker, RELEASE_RUN.trackerKey, { unit3d, catchAll }),
      ...clientSettingsLines(qbit, 'qbittorrent'),
      `    local_path: ["${local}"]`,
      `    remote_path: ["${clientView}"]`,
      '',
    ].join('\n');
}

/** What the fakes were asked that they did not expect, or failed to answer, a line each. */
export function unexpectedRequests(fakes) {
  return Object.values(fakes).flatMap((f) => [...f.unexpected.map((u) => `${f.name}: ${u}`), ...f.failures.map((u) => `${f.name}: failed: ${u}`)]);
}

/**
 * Starts what a release run needs around the program, then the program: qBittorrent, the endpoint
 * table on the fakes, the seeded settings and the release. Each is put in run as soon as it is
 * there, so that stopReleaseRun ends what started even when a later part failed.
 */
export async function startReleaseRun(run, bin, sandbox, fakes, settingsYaml) {
  const releaseFolder = join(sandbox.root, 'media', RELEASE_RUN.basename);
  // Without a path mapping the program leaves the save path to qBittorrent, so its download
  // folder is where the release lies, as on a machine where qBittorrent fetched it.
  run.qbit = await startQbittorrent(join(sandbox.root, 'qbittorrent'), {
    username: RELEASE_RUN.qbitUser,
    password: RELEASE_RUN.qbitPass,
    savePath: releaseFolder,
  });
  // Every address of the endpoint table on the loopback fakes.
  const endpointsFile = join(sandbox.root, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
  writeSeedSettings(sandbox, settingsYaml({ metadata: fakes.metadata, unit3d: fakes.unit3d, catchAll: fakes.catchAll, qbit: run.qbit }));
  run.releasePath = await makeRelease(releaseFolder, RELEASE_RUN.basename, RELEASE_RUN.title);
  run.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
  return run;
}

/**
 * A run over the test kit's menu DVD named `release`, for the suite it is made in: the run starts
 * before its steps (startMenuDVDRun, then a page on the program) and ends after them. Answers
 * what the steps use; its page, program and qBittorrent are there once the run started.
 */
export function menuDVDRelease(outputDir, { bin, maker, chromium, chromiumPath, tracker, screens, release }) {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const r = { fakes: {}, run: {}, page: null, app: null, qbit: null, browser: null, pageErrors: [], releasePath: join(discRoot, 'dvdmenus', release) };
  r.step = stepRunner(outputDir, r.fakes, () => ({ page: r.page, app: r.app }));
  r.stateOf = (id) => r.page.getByTestId(`step-${id}`).getAttribute('data-state');
  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    ({ app: r.app, qbit: r.qbit } = await startMenuDVDRun(r.run, r.fakes, { bin, maker, sandbox, discRoot, tracker, screens }));
    ({ browser: r.browser, page: r.page } = await browserOn(chromium, chromiumPath, sandbox, r.app, r.pageErrors));
  });
  after(() => stopReleaseRun({ ...r.run, browser: r.browser }, r.fakes, sandbox));
  return r;
}

/**
 * Starts what a run over a disc of make_e2e_discs needs around the program, then the program and
 * a page on it: the metadata, UNIT3D and catch-all fakes, the endpoint table on them, settings for
 * the run's tracker with a client it never reaches. Each is put in run as soon as it is there, so
 * that stopReleaseRun ends what started.
 */
export async function startDiscRun(run, bin, sandbox, fakes, { chromium, chromiumPath }) {
  fakes.metadata = await startMetadataFake();
  fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
  fakes.catchAll = await startCatchAllFake();
  const endpointsFile = join(sandbox.root, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
  writeSeedSettings(sandbox, [...mainSettingsLines(fakes.metadata), ...trackerSettingsLines(RELEASE_RUN.tracker, RELEASE_RUN.trackerKey, fakes), ...UNREACHABLE_CLIENT_LINES, ''].join('\n'));
  run.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
  run.browser = await launchBrowser(chromium, chromiumPath, sandbox);
  const context = await run.browser.newContext({ viewport: { width: 1200, height: 820 } });
  context.setDefaultTimeout(UI_TIMEOUT_MS);
  run.page = await context.newPage();
  return run.page;
}

/** Ends a release run whatever failed on the way: the browser, the program, qBittorrent, the fakes. */
export async function stopReleaseRun({ browser, app, qbit }, fakes, sandbox) {
  try {
    await browser?.close();
  } finally {
    try {
      await app?.stop();
    } finally {
      await qbit?.stop().catch(() => undefined);
      for (const f of Object.values(fakes)) await f.close();
      sandbox.remove();
    }
  }
}

/**
 * The steps of a run, one test each: a step is skipped once an earlier one failed, so the report
 * names the first broken one; each leaves a screenshot of the page (FAILED- first when it failed),
 * and a failure says what the fakes were asked unexpectedly and what the program printed. `run`
 * answers the page and the program once they are started.
 */
export function stepRunner(outputDir, fakes, run) {
  let broken = null;
  let shotNumber = 0;
  return (name, body) =>
    it(name, async (t) => {
      if (broken) {
        t.skip(`skipped: the step "${broken}" failed`);
        return;
      }
      shotNumber += 1;
      const stem = `${String(shotNumber).padStart(2, '0')}-${name.replaceAll(/[^a-z0-9]+/gi, '-').toLowerCase()}`;
      const { page, app } = run();
      try {
        await body();
        await page.screenshot({ path: join(outputDir, `${stem}.png`), fullPage: true });
      } catch (err) {
        broken = name;
        await page.screenshot({ path: join(outputDir, `FAILED-${stem}.png`), fullPage: true }).catch(() => undefined);
        err.message += `\n--- fakes: unexpected requests ---\n${unexpectedRequests(fakes).join('\n')}\n--- pomex output ---\n${app?.output() ?? ''}`;
        throw err;
      }
    });
}

/** The cards of the Screenshots panel: path and whether ticked, once the plan has drawn them. */
export function shotCards(shots) {
  return shots.getByTestId('shot-card').evaluateAll((cards) => cards.map((c) => ({ path: c.dataset.path, final: c.dataset.final === 'true' })));
}

/**
 * Whether the Screenshots panel has nothing of its own under way (a plan read, a capture, a
 * save): its buttons say so while a call of it is answered.
 */
async function shotsAtRest(shots) {
  return (await shots.locator('[data-testid="shots-save-final"][aria-busy="true"]').count()) === 0;
}

/**
 * Captures frames at these times beside those held, and saves them as the final choice in place
 * of the frames chosen before. Answers whether a card is one of the new frames.
 */
export async function chooseFramesAt(shots, times, timeout) {
  // The cards held before are read once the panel has drawn what it read of them.
  await waitFor('the Screenshots panel at rest', () => shotsAtRest(shots), timeout, 200);
  const before = new Set((await shotCards(shots)).map((c) => c.path));
  for (const t of times) {
    await shots.getByTestId('shots-time').fill(t);
    await shots.getByTestId('shots-add').click();
  }
  await shots.getByTestId('shots-capture').click();
  const isNew = (c) => !before.has(c.path);
  // The capture ends with what it does to the choice: the ticks are set over that, not before it.
  await waitFor('the frames at the new times', async () => (await shotsAtRest(shots)) && (await shotCards(shots)).filter(isNew).length >= times.length, timeout, 200);
  for (const c of await shotCards(shots)) {
    if (c.final === isNew(c)) continue;
    const box = shots.locator(`[data-testid="shot-card"][data-path="${c.path}"]`).getByTestId('shot-final');
    await (isNew(c) ? box.check() : box.uncheck());
  }
  const ticked = async () => (await shotCards(shots)).every((c) => c.final === isNew(c));
  await waitFor('only the frames at the new times ticked', ticked, timeout, 200);
  await shots.getByTestId('shots-save-final').click();
  // Saved once the page has the program's answer: the button disabled as nothing is left to save,
  // not as the save is under way.
  const saved = shots.locator('[data-testid="shots-save-final"][disabled]:not([aria-busy="true"])');
  await waitFor('the final choice saved', async () => (await saved.count()) === 1 && (await ticked()), timeout, 200);
  return isNew;
}

/** The test kit's DVD with menus, as its writer names it. */
export const MENU_DVD_NAME = 'Loopback.Meridian.2021.PAL.DVD-GRP';

/** Where the menu DVD lies under the folder its writer was given. */
export function menuDVDPath(discRoot) {
  return join(discRoot, 'dvdmenus', MENU_DVD_NAME);
}

/**
 * A run on the test kit's menu DVD: writes the disc under discRoot, then starts the fakes (put in
 * fakes as each starts), a real qBittorrent saving where the disc lies, the endpoint table and the
 * seeded settings of `tracker` with `screens` screenshots, and the program (put in run).
 */
export async function startMenuDVDRun(run, fakes, { bin, maker, sandbox, discRoot, tracker, screens }) {
  mkdirSync(discRoot, { recursive: true });
  await writeDiscs(maker, discRoot, { only: 'E2EDiscs.WriteMenuDVD' });
  fakes.metadata = await startMetadataFake();
  fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
  fakes.pixhost = await startImageHostFake();
  fakes.catchAll = await startCatchAllFake();
  run.qbit = await startQbittorrent(join(sandbox.root, 'qbittorrent'), { username: RELEASE_RUN.qbitUser, password: RELEASE_RUN.qbitPass, savePath: join(discRoot, 'dvdmenus') });
  const endpointsFile = join(sandbox.root, 'endpoints.json');
  writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
  writeSeedSettings(sandbox, releaseRunSettings(tracker, [], screens)({ ...fakes, qbit: run.qbit }));
  run.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
  return run;
}
