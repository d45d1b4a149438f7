// One release through the real program in browser mode, from a fresh data root: open an MKV
// made here by ffmpeg and mkvmerge, preview its metadata with given TMDB and IMDb ids, capture
// screenshots, upload them to an image host, build the description, check duplicates, dry-run
// and upload to a UNIT3D tracker while a real qbittorrent-nox refuses the login, hand the torrent
// to it again once it takes one, see the torrent there, have Open refuse a tracker name it does
// not know, open another release, find the sealed settings shown as stored encrypted after a
// reload, find the release in the history and open it again from there with the preview this run
// made of it. Every outside service is a fake on 127.0.0.1 (fakes.mjs); every
// address of the program's endpoint table is pointed at one, so nothing can leave the machine.
//
//   node release.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
//
// Each step leaves a screenshot at 1200×820 and at 900×700 in the output folder. A step that
// fails skips the steps after it, so the report names the first broken one.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  UI_TIMEOUT_MS,
  callMethod,
  loadBrowserKit,
  launchBrowser,
  makeSandbox,
} from './kit/harness.mjs';
import {
  FILM,
  startCatchAllFake,
  startImageHostFake,
  startMetadataFake,
  startUnit3DFake,
  torrentInfoHash,
} from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  clientSettingsLines,
  mainSettingsLines,
  screenshotSettingsLines,
  openStep as openStepOf,
  pngSize,
  programAndOutput,
  startReleaseRun,
  stopReleaseRun,
  stepDone as stepDoneOf,
  trackerSettingsLines,
  unexpectedRequests as unexpectedRequestsOf,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 25 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const QBIT_SEEN_TIMEOUT_MS = 120_000;
const VIEWPORTS = [
  { width: 1200, height: 820 },
  { width: 900, height: 700 },
];

const { tracker: TRACKER, trackerKey: TRACKER_KEY, qbitPass: QBIT_PASS, qbitPassChanged: QBIT_PASS_CHANGED } = RELEASE_RUN;
const SCREENS = 3;
const { bin, outputDir } = programAndOutput('release.e2e.mjs', 'release');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

/** The settings the first start seeds: every address on a fake, the image host, the tracker, the client. */
function settingsYaml({ metadata, unit3d, catchAll, qbit }) {
  return [
    ...mainSettingsLines(metadata),
    ...screenshotSettingsLines(SCREENS),
    ...trackerSettingsLines(TRACKER, TRACKER_KEY, { unit3d, catchAll }),
    ...clientSettingsLines(qbit),
    '',
  ].join('\n');
}

const sha1 = (b) => createHash('sha1').update(b).digest('hex');

describe('one release through the program', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let qbit = null;
  let app = null;
  let browser = null;
  let context = null;
  let page = null;
  const pageErrors = [];
  let releasePath = '';
  let releaseName = '';
  let shotNumber = 0;
  let broken = null;
  // What earlier steps learned and later steps check against.
  const seen = { screenshots: [], shotTimes: {}, links: [], pages: [], infoHash: '' };

  async function snap(name) {
    shotNumber += 1;
    const stem = `${String(shotNumber).padStart(2, '0')}-${name}`;
    for (const vp of VIEWPORTS) {
      await page.setViewportSize(vp);
      await page.screenshot({ path: join(outputDir, `${stem}-${vp.width}x${vp.height}.png`), fullPage: true });
    }
    await page.setViewportSize(VIEWPORTS[0]);
  }

  /** One step of the release: skipped once an earlier one failed; a screenshot either way. */
  function step(name, body) {
    it(name, async (t) => {
      if (broken) {
        t.skip(`skipped: the step "${broken}" failed`);
        return;
      }
      try {
        await body();
        await snap(name.replaceAll(/[^a-z0-9]+/gi, '-').toLowerCase());
      } catch (err) {
        broken = name;
        await snap(`FAILED-${name.replaceAll(/[^a-z0-9]+/gi, '-').toLowerCase()}`).catch(() => undefined);
        err.message += `\n--- fakes: unexpected requests ---\n${unexpectedRequests().join('\n')}\n--- pomex output ---\n${app?.output() ?? ''}`;
        throw err;
      }
    });
  }

  const openStep = (id) => openStepOf(page, id);
  const stepDone = (id, timeout = JOB_TIMEOUT_MS) => stepDoneOf(page, id, timeout);

  const unexpectedRequests = () => unexpectedRequestsOf(fakes);

  before(async () => {
    // The folder holds this run's screenshots only.
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ({ qbit, releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    context = await browser.newContext({ viewport: VIEWPORTS[0] });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(String(err)));
    page.on('console', (msg) => {
      if (msg.type() === 'error') pageErrors.push(`console: ${msg.text()}`);
    });
    // Anything the page itself asks of another origin is a leak; the resolver rule would fail
    // it anyway, this names it.
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (!['127.0.0.1', ''].includes(u.hostname) && !['data:', 'blob:'].includes(u.protocol)) pageErrors.push(`request left loopback: ${r.url()}`);
    });
    await page.goto(app.address);
  });

  after(async () => {
    try {
      await context?.close();
    } finally {
      await stopReleaseRun({ ...run, browser }, fakes, sandbox);
    }
  });

  step('opens the MKV', async () => {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-open').click();
    await page.getByTestId('release-steps').waitFor();
    assert.equal(await page.getByTestId('core-banner').count(), 0, 'the core is disabled');
    const error = page.getByTestId('release-error');
    if ((await error.count()) > 0) assert.equal((await error.innerText()).trim(), '', 'opening the release failed');
    await page.getByTestId('step-metadata').waitFor();
    // The settings name the tracker as a default; the release takes it.
    // The settings arrive after the screen shows, so the field fills in a moment later.
    const wanted = new RegExp(`\\b${TRACKER}\\b`);
    await waitFor('the default tracker in the trackers field', async () => wanted.test(await page.getByTestId('release-trackers').inputValue()), 30_000, 200);
  });

  step('previews the metadata with the given TMDB and IMDb ids', async () => {
    const ids = page.getByTestId('release-ids');
    await ids.evaluate((el) => {
      el.open = true;
    });
    await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
    await page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
    const panel = await openStep('metadata');
    await panel.getByTestId('metadata-run').click();
    await stepDone('metadata');
    await panel.getByTestId('metadata-result').waitFor();
    releaseName = (await panel.getByTestId('metadata-release-name').innerText()).trim();
    assert.match(releaseName, /^Loopback Meridian 2021 1080p WEB-DL AAC ?2\.0 H\.264-LOOPB$/);
    const idsLine = await panel.getByTestId('metadata-ids').innerText();
    assert.match(idsLine, new RegExp(`\\b${FILM.tmdbId}\\b`));
    assert.match(idsLine, new RegExp(`\\b${FILM.imdbText}\\b`));

    // The ids were taken as given: TMDB was asked for that film, with the key, and IMDb for its title.
    const tmdb = fakes.metadata.requests.filter((r) => r.path === `/3/movie/${FILM.tmdbId}`);
    assert.ok(tmdb.length > 0, 'TMDB was not asked for the film');
    assert.ok(tmdb.every((r) => r.query.get('api_key') === fakes.metadata.tmdbKey));
    assert.equal(fakes.metadata.requests.filter((r) => r.path.startsWith('/3/search/')).length, 0, 'TMDB was searched although the id was given');
    const imdb = fakes.metadata.requests.filter((r) => r.path.startsWith('/imdb/graphql') && r.body.toString().includes(FILM.imdbText));
    assert.ok(imdb.length > 0, 'IMDb was not asked for the title');
    // The preview looks the file up on the tracker by its name, which the fake does not know.
    assert.deepEqual(
      fakes.unit3d.searches.map((x) => x.query.get('file_name')),
      [basename(releasePath)],
    );
  });

  step('captures screenshots', async () => {
    const panel = await openStep('screenshots');
    await panel.getByTestId('shots-capture').click();
    const cards = panel.getByTestId('shots-grid').getByTestId('shot-card');
    // The step is done only once a final choice is stored; the capture itself ends when its
    // button comes back with every frame on the grid.
    await waitFor(
      'the capture to end',
      async () => !(await panel.getByTestId('shots-capture').isDisabled()) && (await cards.count()) >= SCREENS,
      UI_TIMEOUT_MS,
    );
    assert.equal(await panel.getByTestId('shots-errors').count(), 0, 'some frames failed');
    const paths = [];
    for (const card of await cards.all()) {
      paths.push(await card.getAttribute('data-path'));
      seen.shotTimes[paths.at(-1)] = (await card.getByTestId('shot-meta').innerText()).split(' · ')[0];
    }
    assert.equal(new Set(paths).size, paths.length, `screenshots share a path: ${paths}`);
    for (const p of paths) {
      const bytes = readFileSync(p);
      assert.deepEqual(pngSize(bytes), { width: 1920, height: 1080 }, p);
      seen.screenshots.push({ path: p, sha1: sha1(bytes) });
    }
    // The test pattern moves, so frames taken at different times differ.
    assert.equal(new Set(seen.screenshots.map((s) => s.sha1)).size, seen.screenshots.length, 'two screenshots are the same picture');
    // The thumbnails show in the page once the program has sent them.
    await waitFor(
      'loaded thumbnails',
      async () =>
        (await panel.getByTestId('shots-grid').locator('img').evaluateAll((imgs) => imgs.filter((i) => i.complete && i.naturalWidth > 0).length)) >= SCREENS,
      UI_TIMEOUT_MS,
    );
    // A capture for the descriptions chooses the frames it took, and stores the choice.
    await waitFor('the stored final choice', async () => (await panel.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS);
    assert.equal(await panel.getByTestId('shots-save-final').isDisabled(), true, 'the final choice is not stored');
    for (const box of await panel.getByTestId('shot-final').all()) assert.equal(await box.isChecked(), true);
    assert.equal(await panel.getByRole('alert').count(), 0, 'saving the final choice failed');
    await stepDone('screenshots');
  });

  step('uploads the screenshots to the image host', async () => {
    const panel = await openStep('images');
    const host = panel.getByTestId('images-host');
    if ((await host.inputValue()).trim() !== 'pixhost') await host.selectOption('pixhost');
    await waitFor('upload candidates', async () => (await panel.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS);
    // The host down: nothing went up, which is the step's failure, said on its line in words of
    // the host and the trackers, with a Try again; the host back, Try again makes the links.
    fakes.pixhost.refuseWith = 503;
    await panel.getByTestId('images-upload').click();
    await page.locator('[data-testid="step-images"][data-state="failed"]').waitFor({ timeout: UI_TIMEOUT_MS });
    const line = (await page.getByTestId('step-status-images').innerText()).replace(/\s+/g, ' ');
    assert.match(line, /No screenshot was uploaded: pixhost \(for [A-Z0-9]+\)/, line);
    assert.doesNotMatch(line, /global|(^|[:(] ?)[a-z]+: /, line);
    // Beside the host's name, the host's answer alone: no name of the program's own in front.
    const failures = (await panel.getByTestId('images-failures').innerText()).replace(/\s+/g, ' ');
    assert.doesNotMatch(failures, /global|image hosting/i, failures);
    assert.match(failures, /^pixhost \(for [A-Z0-9, ]+\): the site answered 503$/i, failures);
    fakes.pixhost.refuseWith = 0;
    await panel.getByTestId('images-retry').click();
    await stepDone('images');
    assert.equal(await panel.getByTestId('images-failures').count(), 0, 'an image host failed');
    const links = panel.getByTestId('images-links').getByTestId('image-link');
    await waitFor('uploaded links', async () => (await links.count()) >= SCREENS, UI_TIMEOUT_MS);
    for (const l of await links.all()) assert.equal(await l.getAttribute('data-host'), 'pixhost');

    // Every final screenshot reached the host once, as the same bytes, in the part pixhost reads.
    const uploaded = fakes.pixhost.uploads;
    assert.equal(uploaded.length, seen.screenshots.length, `the host got ${uploaded.length} uploads`);
    assert.deepEqual(new Set(uploaded.map((u) => sha1(u.bytes))), new Set(seen.screenshots.map((s) => s.sha1)));
    for (const u of uploaded) assert.equal(u.fields.content_type, '0');
    // The host answers a thumbnail and a viewer page; the program turns the thumbnail into the
    // full-size address, and descriptions show that one linked to the page.
    seen.links = uploaded.map((u) => `${fakes.pixhost.base}/images/${u.key}`);
    seen.pages = uploaded.map((u) => `${fakes.pixhost.base}/show/${u.key}`);
  });

  step('builds the description', async () => {
    const panel = await openStep('description');
    await panel.getByTestId('desc-build').click();
    await stepDone('description');
    const group = panel.getByTestId('desc-group').first();
    await group.waitFor();
    const bbcode = await group.getByTestId('desc-bbcode').evaluate((el) => ('value' in el ? el.value : el.textContent) ?? '');
    for (const link of [...seen.links, ...seen.pages]) assert.ok(bbcode.includes(link), `the description lacks ${link}`);
    // The rendered preview loads no remote picture inside the program: it shows each uploaded
    // one from the screenshot it was made from, where the description has it.
    const preview = group.getByTestId('desc-preview');
    await waitFor(
      'the pictures in the preview',
      async () => (await preview.locator('img.remote-image').evaluateAll((imgs) => imgs.filter((i) => i.complete && i.naturalWidth > 0).length)) >= SCREENS,
      UI_TIMEOUT_MS,
    );
    const shown = await preview.locator('img.remote-image').evaluateAll((imgs) => imgs.map((i) => i.dataset.src));
    assert.deepEqual(new Set(shown), new Set(seen.links));
    assert.doesNotMatch(await preview.innerText(), /image: http/);
  });

  step('checks duplicates on the UNIT3D tracker', async () => {
    const panel = await openStep('dupes');
    const earlier = fakes.unit3d.searches.length;
    await panel.getByTestId('dupes-run').click();
    await stepDone('dupes');
    const row = panel.getByTestId('dupes-result').locator(`[data-testid="dupe-tracker"][data-tracker="${TRACKER}"]`);
    await row.waitFor();
    assert.equal(await row.getAttribute('data-status'), 'completed');
    assert.equal(await panel.getByTestId('dupe-hit').count(), 0);

    // The search the site got: the film, category, type and resolution ids, the bearer key.
    const searches = fakes.unit3d.searches.slice(earlier);
    assert.equal(searches.length, 1, `${searches.length} searches: ${searches.map((x) => x.query).join(' | ')}`);
    const { query, authorised, headers } = searches[0];
    assert.ok(authorised, 'the search did not carry the bearer key');
    assert.equal(headers.accept, 'application/json');
    assert.equal(query.get('tmdbId'), String(FILM.tmdbId));
    assert.deepEqual(query.getAll('categories[]'), ['1']);
    assert.deepEqual(query.getAll('types[]'), ['4']);
    assert.deepEqual(query.getAll('resolutions[]').sort(), ['3', '4']);
    assert.equal(query.get('perPage'), '100');
    assert.equal(query.get('name'), '');
  });

  step('dry-runs the upload', async () => {
    const panel = await openStep('dryrun');
    // The dry run seeds what it would upload unless told not to; the client is kept for the
    // real upload's torrent.
    await panel.getByTestId('dryrun-noseed').check();
    await panel.getByTestId('dryrun-run').click();
    await stepDone('dryrun');
    const entry = panel.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    await entry.waitFor();
    assert.equal(await entry.getAttribute('data-status'), 'ready', await entry.innerText());
    assert.equal(await entry.getByTestId('dryrun-banned').count(), 0);
    // A ready entry starts folded; what it would send is inside.
    await entry.evaluate((el) => {
      el.open = true;
    });
    assert.ok((await entry.innerText()).includes(`${fakes.unit3d.base}/api/torrents/upload`), 'the dry run names another endpoint');
    const payload = await entry.getByTestId('dryrun-payload').innerText();
    assert.ok(payload.includes(releaseName), 'the payload names another release');
    assert.ok(payload.includes(String(FILM.tmdbId)), 'the payload lacks the TMDB id');
    // A dry run sends nothing, and without seeding adds nothing to the client.
    assert.equal(fakes.unit3d.uploads.length, 0);
    assert.deepEqual(await qbit.api('torrents/info'), []);
  });

  step('uploads to the UNIT3D tracker, and hands the torrent to the client again once it takes a login', async () => {
    const panel = await openStep('upload');
    // qBittorrent turns the program's login away for now: the site takes the upload, the client
    // does not, so the row is uploaded with warnings and offers no second upload.
    await qbit.api('app/setPreferences', { json: JSON.stringify({ web_ui_password: QBIT_PASS_CHANGED }) });
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    const row = panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${TRACKER}"]`);
    await row.and(page.locator('[data-status="uploaded-with-warnings"], [data-status="failed"], [data-status="success"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.equal(await row.getAttribute('data-status'), 'uploaded-with-warnings', await row.innerText());
    assert.match(await row.getByTestId('upload-tracker-warning').innerText(), /^Uploaded with warnings: .+/);
    assert.equal(await panel.getByTestId('upload-retry').count(), 0, 'a retry would upload to the site again');
    assert.notEqual(await page.getByTestId('step-status-upload').getAttribute('data-state'), 'done');
    assert.equal(fakes.unit3d.uploads.length, 1);
    assert.deepEqual(await qbit.api('torrents/info'), []);

    // The login mended, the same torrent goes to the client; the site is not asked again.
    await qbit.api('app/setPreferences', { json: JSON.stringify({ web_ui_password: QBIT_PASS }) });
    await row.getByTestId('upload-hand-again').click();
    await row.and(page.locator('[data-status="success"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    assert.match(await row.getByTestId('upload-hand-again-answer').innerText(), /took it/);
    await stepDone('upload');
    await panel.getByTestId('upload-result').waitFor();

    assert.equal(fakes.unit3d.uploads.length, 1, `${fakes.unit3d.uploads.length} uploads reached the site`);
    const { fields, files } = fakes.unit3d.uploads[0];
    assert.equal(fields.name, releaseName);
    assert.equal(fields.category_id, '1');
    assert.equal(fields.type_id, '4');
    assert.equal(fields.resolution_id, '3');
    assert.equal(fields.tmdb, String(FILM.tmdbId));
    assert.equal(fields.imdb, String(FILM.imdbId));
    assert.equal(fields.sd, '0');
    assert.equal(fields.anonymous, '0');
    assert.equal(fields.mod_queue_opt_in, '0');
    assert.equal(fields.bdinfo, '');
    assert.ok(fields.darodirar.includes(basename(releasePath)), 'the media report does not name the file');
    for (const link of seen.links) assert.ok(fields.description.includes(link), `the uploaded description lacks ${link}`);
    assert.ok(files.torrent, 'no torrent part');
    assert.match(files.torrent.filename, /\.torrent$/);
    seen.infoHash = torrentInfoHash(files.torrent.bytes);
  });

  step('injects the torrent into qBittorrent', async () => {
    const torrent = await waitFor(
      'the uploaded torrent in qBittorrent',
      async () => (await qbit.api(`torrents/info?hashes=${seen.infoHash}`)).find((x) => x.hash === seen.infoHash),
      QBIT_SEEN_TIMEOUT_MS,
    );
    const facts = JSON.stringify({ name: torrent.name, save_path: torrent.save_path, state: torrent.state, progress: torrent.progress, tags: torrent.tags, category: torrent.category });
    assert.equal(torrent.name, basename(releasePath), facts);
    // Seeded where the release lies, so qBittorrent finds the data instead of downloading it.
    assert.equal(torrent.save_path.replace(/\/$/, ''), dirname(releasePath), facts);
    // The program adds the torrent without a hash check; one asked for here proves that the
    // data qBittorrent seeds is the release's.
    // The program asked for a hash check when it added the torrent; a recheck sent while that
    // check still runs can leave qBittorrent checking for good on a slow machine, so wait for it.
    await waitFor(
      'the first check over',
      async () => {
        const [t] = await qbit.api(`torrents/info?hashes=${seen.infoHash}`);
        return t && !/^checking/.test(t.state) ? t : null;
      },
      QBIT_SEEN_TIMEOUT_MS,
    );
    await qbit.api('torrents/recheck', { hashes: seen.infoHash });
    const checked = await waitFor(
      'the torrent checked complete',
      async () => {
        const [t] = await qbit.api(`torrents/info?hashes=${seen.infoHash}`);
        return t && t.progress === 1 && !/^checking/.test(t.state) ? t : null;
      },
      QBIT_SEEN_TIMEOUT_MS,
    );
    assert.ok(['uploading', 'stalledUP', 'queuedUP', 'forcedUP', 'pausedUP', 'stoppedUP'].includes(checked.state), checked.state);
    await page.getByTestId('step-panel-upload').scrollIntoViewIfNeeded();
  });

  step('refuses a tracker name it does not know at Open, and opens another release', async () => {
    await page.getByTestId('nav-release').click();
    const trackers = page.getByTestId('release-trackers');
    await trackers.fill(`${TRACKER} FOO`);
    await page.getByTestId('release-path').fill(releasePath);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="failed"]').waitFor();
    // Said by the Trackers field, not under the path, which is right; the steps name what to mend.
    const said = page.getByTestId('release-trackers-error');
    assert.equal((await said.innerText()).trim(), 'FOO is not a tracker pomex knows.');
    assert.equal(await page.getByTestId('release-error').count(), 0);
    assert.equal(await trackers.getAttribute('aria-invalid'), 'true');
    const [field, under] = [await trackers.boundingBox(), await said.boundingBox()];
    assert.ok(under.y >= field.y + field.height && under.y - (field.y + field.height) < 60, `the reason stands ${under.y - field.y - field.height} px under the trackers`);
    await page.getByTestId('step-metadata').click();
    assert.equal((await page.getByTestId('step-needs-open').innerText()).trim(), 'The release did not open: mend the trackers above and press Open.');
    // Another release: the folder that holds the film.
    await trackers.fill(TRACKER);
    await page.getByTestId('release-path').fill(dirname(releasePath));
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    assert.equal(await page.getByTestId('release-error').count(), 0);
    assert.equal(await said.count(), 0);
  });

  step('shows every value the settings store seals as stored encrypted, after a reload', async () => {
    await page.reload();
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-section-TorrentClients').locator('summary').click();
    await page.getByTestId('settings-entry-TorrentClients-qbittorrent').locator('summary').click();
    const user = page.getByTestId('setting-TorrentClients-qbittorrent-QbitUser');
    await user.waitFor();
    const said = { type: await user.getAttribute('type'), value: await user.inputValue(), placeholder: await user.getAttribute('placeholder') };
    const stored = JSON.parse(await callMethod(app, 'GetConfig')).TorrentClients.qbittorrent.QbitUser;
    // The store sealed the user name; the screen hides it as it hides the password.
    assert.match(stored, /^pomex-enc:v1:/);
    assert.deepEqual(said, { type: 'password', value: '', placeholder: 'stored encrypted — type to replace' });
    await page.getByTestId('settings-raw-TorrentClients').click();
    const text = await page.getByLabel('settings section TorrentClients').inputValue();
    assert.doesNotMatch(text, /pomex-enc:/);
    assert.match(text, /"QbitUser": "\(hidden\)"/);
    await page.getByTestId('settings-raw-TorrentClients').click();
  });

  step('finds the release in the history', async () => {
    await page.getByTestId('nav-history').click();
    const row = page.getByRole('row').filter({ hasText: FILM.title });
    await row.first().waitFor();
    assert.equal(await row.count(), 1, 'the release is listed more than once');
    assert.match(await row.innerText(), /\bUploaded\b/);
    await row.getByRole('button', { name: new RegExp(FILM.title) }).click();
    await page.getByRole('heading', { name: releasePath }).waitFor();
    // The overview, in words, holds the release torrent, the one the tracker got, and the upload.
    const overview = page.getByTestId('history-overview');
    await overview.waitFor();
    const said = await overview.innerText();
    assert.ok(said.includes(seen.infoHash), said.slice(0, 2000));
    assert.match(said, new RegExp(`${TRACKER}\\s+uploaded`));
    assert.doesNotMatch(said, /"InfoHash"/);

    const history = await callMethod(app, 'ListHistory');
    const entry = (history ?? []).find((h) => h.SourcePath === releasePath);
    assert.ok(entry, `ListHistory lacks ${releasePath}: ${JSON.stringify(history)}`);
    assert.equal(entry.LatestUploadStatus, 'Uploaded');
  });

  step('opens the release again from the history with its preview of this run, and warns before a second upload', async () => {
    const previews = fakes.metadata.requests.length;
    await page.getByTestId('history-overview').waitFor();
    await page.getByRole('row').filter({ hasText: FILM.title }).getByRole('button', { name: 'Open' }).click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    await page.locator('[data-testid="step-images"][data-state="done"]').waitFor();
    // The program still holds the preview it made of the release: it shows again, with the ids it
    // was made with, and the steps after it stand as they are stored.
    await page.locator('[data-testid="step-metadata"][data-state="done"]').waitFor();
    assert.equal(await page.getByTestId('step-screenshots').getAttribute('data-state'), 'done');
    await page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    assert.equal(await page.getByTestId('id-override-TMDBID').inputValue(), String(FILM.tmdbId));
    assert.equal(await page.getByTestId('id-override-IMDBID').inputValue(), FILM.imdbText);
    const meta = await openStep('metadata');
    assert.equal((await meta.getByTestId('metadata-release-name').innerText()).trim(), releaseName);
    // The stored frames show at the time and size they were taken (the file size only where the
    // program holds a preview of the release, which this run still does).
    const shots = await openStep('screenshots');
    const cards = shots.getByTestId('shot-card');
    await waitFor('the stored frames', async () => (await cards.count()) === SCREENS, UI_TIMEOUT_MS);
    for (const card of await cards.all()) {
      const path = await card.getAttribute('data-path');
      // The time, the frame captured, the picture size.
      const taken = `${seen.shotTimes[path]} · frame \\d+ · 1920×1080`.replace(/[.()]/g, '\\$&');
      assert.match((await card.getByTestId('shot-meta').innerText()).trim(), new RegExp(`^${taken}( · [\\d.]+ [KM]iB)?$`), path);
    }
    assert.equal(await page.getByTestId('step-screenshots').getAttribute('data-state'), 'done');
    const panel = await openStep('upload');
    assert.equal(await panel.getByTestId('upload-blocked').count(), 0, 'the upload asks for a preview the program has');
    await panel.getByTestId('upload-run').click();
    const warnings = await panel.getByTestId('upload-warnings').innerText();
    assert.match(warnings, new RegExp(`uploaded to ${TRACKER} before`));
    assert.equal((await panel.getByTestId('upload-confirm').innerText()).trim(), `Upload to ${TRACKER} anyway`);
    await page.keyboard.press('Escape');
    await panel.getByTestId('upload-confirmation').waitFor({ state: 'detached' });
    assert.equal(fakes.unit3d.uploads.length, 1, 'a second upload reached the site');
    assert.equal(fakes.metadata.requests.length, previews, 'the reopened release was looked up again');
  });

  step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(), []);
    assert.equal(fakes.catchAll.requests.length, 0);
    assert.deepEqual(pageErrors, []);
  });
});
