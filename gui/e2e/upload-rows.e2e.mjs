// What an upload row says is what the site and the client hold, through the real program in
// browser mode and a real qbittorrent-nox: a Blu-ray folder whose chosen playlist plays a single
// clip goes to two UNIT3D sites; qBittorrent, told the folder that holds the disc, checks it and
// seeds it whole (progress 1), and each tracker's row reads seeded, or "not seeded on <tracker>"
// when the client holds the one torrent for the other tracker only. A path map then set on the
// client's form (the client naming the discs' folder otherwise) is the save path qBittorrent is
// given for the next release, and it finds the files there. Every outside service is a
// fake on 127.0.0.1 (fakes.mjs); the disc comes from the test kit's builders (make_e2e_discs).
//
//   node upload-rows.e2e.mjs <path to pomex> <path to make_e2e_discs> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, callMethod, launchBrowser, loadBrowserKit, makeSandbox, startProgram, writeSeedSettings } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { startQbittorrent } from './kit/qbittorrent.mjs';
import { clientSettingsLines, defaultTrackerSites, loopbackEndpoints, mainSettingsLines, openStep, previewWithIds, programMakerAndOutput, stepDone, stepRunner, unexpectedRequests, waitFor } from './kit/release-kit.mjs';
import { writeDiscs } from './kit/media.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 300_000;
const KEY = 'e2e-unit3d-key-not-a-secret';
const FIRST = 'AITHER';
const SECOND = 'LDU';
const DISC = 'Loopback.Meridian.2021.BluRay-GRP';
// The disc's extra: a playlist of one clip.
const SINGLE_CLIP = '00001.mpls';
// The same disc with that playlist cut short: another release, whose feature plays both clips.
const DAMAGED_COPY = 'damaged';
const QBIT = { username: 'e2e', password: 'e2e-qbit-pass-not-a-secret' };

const { bin, maker, outputDir } = programMakerAndOutput('upload-rows.e2e.mjs', 'upload-rows');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

/**
 * The two trackers, each on a UNIT3D fake of its own with its own announce address (as two real
 * sites are), every other tracker site on the catch-all.
 */
function trackerLines(sites, catchAll) {
  const others = defaultTrackerSites()
    .filter((t) => !(t in sites))
    .flatMap((t) => [`  ${t}:`, `    url: "${catchAll.base}/site/${t.toLowerCase()}"`]);
  return [
    'trackers:',
    `  default_trackers: ["${FIRST}"]`,
    ...Object.entries(sites).flatMap(([t, fake]) => [`  ${t}:`, `    api_key: "${KEY}"`, `    url: "${fake.base}"`, `    announce_url: "${announceOf(t, fake)}"`]),
    ...others,
  ];
}

const announceOf = (tracker, fake) => `${fake.base}/announce/${tracker.toLowerCase()}-passkey`;

describe('upload rows say what the site and the client hold', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const fakes = {};
  const run = {};
  let page = null;
  const step = stepRunner(outputDir, fakes, () => ({ page, app: run.app }));

  /** Runs the upload to `trackers` and waits until each row has ended; answers the row of a tracker. */
  async function uploadTo(trackers) {
    const panel = await openStep(page, 'upload');
    const progress = panel.getByTestId('upload-progress');
    const before = await progress.getAttribute('data-job');
    await panel.getByTestId('upload-run').click();
    await panel.getByTestId('upload-confirm').click();
    await waitFor('the upload job', async () => !['', before].includes((await progress.getAttribute('data-job')) ?? ''), JOB_TIMEOUT_MS, 100);
    const row = (t) => panel.getByTestId('upload-trackers').locator(`[data-testid="upload-tracker"][data-tracker="${t}"]`);
    for (const t of trackers) {
      await row(t).and(page.locator('[data-status="uploaded-with-warnings"], [data-status="failed"], [data-status="success"], [data-status="skipped"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
    }
    return row;
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(discRoot, { recursive: true });
    await writeDiscs(maker, discRoot);
    fakes.metadata = await startMetadataFake();
    // Each site serves the torrent uploaded to it re-stamped with its own announce, as UNIT3D
    // sites do: the info hash is the same for both.
    fakes.unit3d = await startUnit3DFake(KEY);
    fakes.second = await startUnit3DFake(KEY);
    fakes.unit3d.servedAnnounce = announceOf(FIRST, fakes.unit3d);
    fakes.second.servedAnnounce = announceOf(SECOND, fakes.second);
    fakes.catchAll = await startCatchAllFake();
    // qBittorrent's own download folder is elsewhere: it finds the disc only where it is told.
    run.qbit = await startQbittorrent(join(sandbox.root, 'qbittorrent'), { ...QBIT, savePath: join(sandbox.root, 'downloads') });
    const endpointsFile = join(sandbox.root, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
    writeSeedSettings(
      sandbox,
      [
        ...mainSettingsLines(fakes.metadata),
        // No screenshots: what is under test is the upload and the client.
        'screenshot_handling:',
        '  min_successful_image_uploads: 0',
        ...trackerLines({ [FIRST]: fakes.unit3d, [SECOND]: fakes.second }, fakes.catchAll),
        ...clientSettingsLines(run.qbit),
        '',
      ].join('\n'),
    );
    run.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
    run.browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await run.browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    await page.goto(run.app.address);
  });

  after(async () => {
    try {
      await run.browser?.close();
    } finally {
      try {
        await run.app?.stop();
      } finally {
        await run.qbit?.stop().catch(() => undefined);
        for (const f of Object.values(fakes)) await f.close();
        sandbox.remove();
      }
    }
  });

  step('opens the Blu-ray folder and chooses the playlist of one clip', async () => {
    await page.getByTestId('nav-release').click();
    await page.getByTestId('step-open').click();
    await page.getByTestId('release-path').fill(join(discRoot, 'bdmv', DISC));
    await page.getByTestId('release-open').click();
    await stepDone(page, 'open', UI_TIMEOUT_MS);
    const panel = await openStep(page, 'playlists');
    const rows = panel.getByTestId('playlist-row');
    await waitFor('the discovered playlists', async () => (await rows.count()) === 2, UI_TIMEOUT_MS, 200);
    for (const row of await rows.all()) {
      const box = row.getByRole('checkbox');
      if ((await row.getAttribute('data-file')) === SINGLE_CLIP) await box.check();
      else await box.uncheck();
    }
    await panel.getByTestId('playlists-save').click();
    await panel.getByTestId('playlists-notice').waitFor();
    await stepDone(page, 'playlists', UI_TIMEOUT_MS);
  });

  step('previews its metadata', () => previewWithIds(page, FILM, JOB_TIMEOUT_MS));

  step('uploads to both sites; qBittorrent seeds the whole disc, and each row says whether it seeds that tracker', async () => {
    await page.getByTestId('release-trackers').fill(`${FIRST} ${SECOND}`);
    await page.getByTestId('release-trackers').press('Tab');
    const row = await uploadTo([FIRST, SECOND]);
    assert.equal(fakes.unit3d.uploads.length, 1, `${FIRST} got the upload once`);
    assert.equal(fakes.second.uploads.length, 1, `${SECOND} got the upload once`);

    // The client holds the disc whole and seeds it from the folder that holds it.
    const torrents = await waitFor(
      'qBittorrent to finish checking the disc',
      async () => {
        const listed = await run.qbit.api('torrents/info');
        return listed.length > 0 && listed.every((t) => !/^checking|^queuedForChecking|^metaDL/.test(t.state)) && listed;
      },
      JOB_TIMEOUT_MS,
      500,
    );
    for (const t of torrents) {
      assert.equal(t.progress, 1, `${t.name}: ${t.state} at ${t.save_path}`);
      assert.equal(resolve(t.save_path), resolve(discRoot, 'bdmv'), 'the folder that holds the disc, not its STREAM folder');
      assert.equal(t.name, DISC);
    }

    // Each tracker's row: seeded when a torrent in the client announces to that tracker's own
    // address (its own torrent, or one the client merged its announce into), else it says that
    // it is not seeded there.
    const announcing = new Set();
    for (const held of torrents) {
      for (const e of await run.qbit.api(`torrents/trackers?hash=${held.hash}`)) {
        for (const t of [FIRST, SECOND]) if (e.url === announceOf(t, t === FIRST ? fakes.unit3d : fakes.second)) announcing.add(t);
      }
    }
    const listedAnnounces = [];
    for (const held of torrents) listedAnnounces.push(...(await run.qbit.api(`torrents/trackers?hash=${held.hash}`)).map((e) => e.url));
    assert.ok(announcing.has(FIRST), `the first site's torrent is in the client: ${listedAnnounces.join(" ")}`);
    for (const t of [FIRST, SECOND]) {
      const status = await row(t).getAttribute('data-status');
      const text = await row(t).innerText();
      if (announcing.has(t)) {
        assert.equal(status, 'success', text);
        assert.doesNotMatch(text, /not seeded/, text);
      } else {
        assert.equal(status, 'uploaded-with-warnings', text);
        assert.match(text, new RegExp(`not seeded on ${t}: qBittorrent holds this torrent for ${FIRST} only`), text);
      }
      assert.doesNotMatch(text, /gui: |core: /, text);
    }
    assert.deepEqual(unexpectedRequests(fakes), []);
  });

  step('the path map set on the client form is the save path qBittorrent gets, and it finds the disc there', async () => {
    // qBittorrent names the discs' folder otherwise: a link to the same folder, as a container's
    // mount would be.
    const clientView = join(sandbox.root, 'client-view');
    symlinkSync(discRoot, clientView);
    await page.getByTestId('nav-settings').click();
    await page.getByTestId('settings-section-TorrentClients').locator('summary').click();
    await page.getByTestId('settings-entry-TorrentClients-qbittorrent').locator('summary').click();
    const field = (key) => page.getByTestId(`setting-TorrentClients-qbittorrent-${key}`);
    const labelOf = async (key) => (await page.locator(`label[for="setting-TorrentClients-qbittorrent-${key}"]`).innerText()).replace(key, '').trim();
    assert.equal(await labelOf('LocalPath'), 'Local paths');
    assert.equal(await labelOf('RemotePath'), 'Client paths');
    await field('LocalPath').fill(discRoot);
    await field('RemotePath').fill(clientView);
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    const stored = JSON.parse(await callMethod(run.app, 'GetConfig')).TorrentClients.qbittorrent;
    assert.deepEqual([stored.LocalPath, stored.RemotePath], [[discRoot], [clientView]]);

    const held = new Set((await run.qbit.api('torrents/info')).map((t) => t.hash));
    await page.getByTestId('nav-release').click();
    await page.getByTestId('step-open').click();
    await page.getByTestId('release-path').fill(join(discRoot, DAMAGED_COPY, DISC));
    await page.getByTestId('release-trackers').fill(FIRST);
    await page.getByTestId('release-open').click();
    await stepDone(page, 'open', UI_TIMEOUT_MS);
    const playlists = await openStep(page, 'playlists');
    await playlists.getByTestId('playlist-row').first().waitFor();
    await playlists.getByTestId('playlists-save').click();
    await playlists.getByTestId('playlists-notice').waitFor();
    await stepDone(page, 'playlists', UI_TIMEOUT_MS);
    await previewWithIds(page, FILM, JOB_TIMEOUT_MS);

    const uploads = fakes.unit3d.uploads.length;
    const row = (await uploadTo([FIRST]))(FIRST);
    assert.equal(fakes.unit3d.uploads.length, uploads + 1, `${FIRST} got the second release once`);
    assert.equal(await row.getAttribute('data-status'), 'success', await row.innerText());

    const added = (await run.qbit.api('torrents/info')).filter((t) => !held.has(t.hash));
    assert.equal(added.length, 1, JSON.stringify(added.map((t) => [t.name, t.save_path])));
    const [copy] = added;
    assert.equal(resolve(copy.save_path), join(clientView, DAMAGED_COPY), 'the folder that holds the copy, as the client names it');
    // A check of every piece, read through the client's own path, finds the disc whole.
    await run.qbit.api('torrents/recheck', { hashes: copy.hash });
    const checked = await waitFor(
      'qBittorrent to check the copy again',
      async () => {
        const [t] = await run.qbit.api(`torrents/info?hashes=${copy.hash}`);
        return t && !/^checking|^queuedForChecking|^moving/.test(t.state) && t;
      },
      JOB_TIMEOUT_MS,
      500,
    );
    assert.equal(checked.progress, 1, `${checked.name}: ${checked.state} at ${checked.save_path}`);
    assert.doesNotMatch(checked.state, /missingFiles|error/, checked.state);
    assert.deepEqual(unexpectedRequests(fakes), []);
  });
});
