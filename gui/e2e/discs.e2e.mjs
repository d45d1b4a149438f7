// Disc releases through the real program in browser mode, as a new user takes them: a Blu-ray
// folder, the same disc as a UDF image and a PAL DVD (made by make_e2e_discs from the test kit's
// builders), each from Open through its playlists (Blu-ray), the metadata preview, screenshots
// and a dry run to a UNIT3D tracker. The Blu-ray folder goes on to its image links and
// description, then another playlist choice: the upload after it sends no image of the old
// playlist. Every outside service is a fake on 127.0.0.1.
//
//   node discs.e2e.mjs <path to pomex> <path to make_e2e_discs> [<folder for the step screenshots>]
//
// The discs: a Blu-ray whose feature (00000) plays a 16-second and an 8-second 1080p clip with
// English 5.1 and German stereo AC-3, beside a 4-second extra (00001); the same Blu-ray with the
// extra's playlist cut short; a DVD of two titles (6 and 4 seconds, PAL 352×288) with English and
// German AC-3 and a French subtitle.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { UI_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, callMethod, launchBrowser, loadBrowserKit, makeSandbox, startProgram, writeSeedSettings } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { loopbackEndpoints, openStep, pngSize, programMakerAndOutput, stepDone, trackerSettingsLines, waitFor } from './kit/release-kit.mjs';
import { writeDiscs } from './kit/media.mjs';

const OVERALL_LIMIT_MS = 25 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 300_000;
const TRACKER = 'FRIKI';
const TRACKER_KEY = 'e2e-unit3d-key-not-a-secret';
const SCREENS = 3;

const { bin, maker, outputDir } = programMakerAndOutput('discs.e2e.mjs', 'discs');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);
const playlistAnswer = JSON.parse(readFileSync(new URL('../frontend/src/release/state/testdata/discover-playlists.json', import.meta.url), 'utf8'));

/** The keys of a JSON value at every depth, as sorted paths: what a reader of it relies on. */
function shape(value, at = '') {
  if (Array.isArray(value)) return [...new Set(value.flatMap((v) => shape(v, `${at}[]`)))].sort();
  if (value && typeof value === 'object') return Object.entries(value).flatMap(([k, v]) => [`${at}.${k}`, ...shape(v, `${at}.${k}`)]).sort();
  return [];
}

// What each disc must come out as. The UNIT3D resolution ids: 3 is 1080p, 8 is 480p, where a
// 352x288 picture snaps to (720x480).
const DISCS = [
  {
    name: 'the Blu-ray folder',
    changesChoice: true,
    path: (root) => join(root, 'bdmv', 'Loopback.Meridian.2021.BluRay-GRP'),
    opened: /Blu-ray folder/,
    playlists: (path) => `${path}/BDMV`,
    rows: ['00000.mpls', '00001.mpls'],
    damaged: [],
    releaseName: /^Loopback Meridian 2021 1080p Blu-ray AVC DD 5\.1-GRP$/,
    resolutionId: '3',
    frame: { width: 1920, height: 1080 },
    report: 'bdinfo',
  },
  {
    name: 'the Blu-ray image',
    path: (root) => join(root, 'iso', 'Loopback.Meridian.2021.BluRay-GRP.iso'),
    opened: /Blu-ray disc image/,
    playlists: (path) => path,
    rows: ['00000.mpls', '00001.mpls'],
    damaged: [],
    releaseName: /^Loopback Meridian 2021 1080p Blu-ray AVC DD 5\.1-GRP$/,
    resolutionId: '3',
    frame: { width: 1920, height: 1080 },
    report: 'bdinfo',
  },
  {
    // A playlist cut short hides none of the others: it is named, the feature is still proposed,
    // and the release goes on from it.
    name: 'the Blu-ray folder with a damaged playlist',
    path: (root) => join(root, 'damaged', 'Loopback.Meridian.2021.BluRay-GRP'),
    opened: /Blu-ray folder/,
    playlists: (path) => `${path}/BDMV`,
    rows: ['00000.mpls'],
    damaged: ['00001.mpls is damaged (the file ends early) and was skipped'],
    releaseName: /^Loopback Meridian 2021 1080p Blu-ray AVC DD 5\.1-GRP$/,
    resolutionId: '3',
    frame: { width: 1920, height: 1080 },
    report: 'bdinfo',
  },
  {
    name: 'the DVD folder',
    path: (root) => join(root, 'dvd', 'Loopback.Meridian.2021.PAL.DVD-GRP'),
    opened: /DVD folder/,
    playlists: null,
    releaseName: /^Loopback Meridian 2021 PAL DVD5? DD 2\.0-GRP$/,
    resolutionId: '8',
    frame: null,
    report: 'darodirar',
  },
];

function settingsYaml(fakes) {
  return [
    'main_settings:',
    `  tmdb_api: "${fakes.metadata.tmdbKey}"`,
    '  update_notification: false',
    '  scene_detection: false',
    'screenshot_handling:',
    `  screens: ${SCREENS}`,
    // The dry run is to be ready without uploaded screenshots; the Blu-ray folder uploads some.
    '  min_successful_image_uploads: 0',
    'image_hosting:',
    '  img_host_1: "pixhost"',
    ...trackerSettingsLines(TRACKER, TRACKER_KEY, fakes),
    // A client the dry run never reaches: it neither seeds nor injects.
    ...UNREACHABLE_CLIENT_LINES,
    '',
  ].join('\n');
}

/** The rows of a dry run's payload table as a map, and its reports by field. */
async function payloadOf(entry) {
  const payload = entry.getByTestId('dryrun-payload');
  const fields = Object.fromEntries(
    await payload.locator('table tr').evaluateAll((rows) => rows.map((r) => [r.querySelector('th')?.textContent ?? '', r.querySelector('td')?.textContent ?? ''])),
  );
  const reports = Object.fromEntries(
    await payload.locator('[data-testid^="payload-report-"]:not([data-testid^="payload-report-copy-"])').evaluateAll((els) => els.map((e) => [e.getAttribute('data-testid').slice('payload-report-'.length), e.textContent ?? ''])),
  );
  return { fields, reports };
}

describe('disc releases from Open to a dry run', () => {
  const sandbox = makeSandbox();
  const discRoot = join(sandbox.root, 'discs');
  const fakes = {};
  let app = null;
  let browser = null;
  let page = null;
  const pageErrors = [];

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    mkdirSync(discRoot, { recursive: true });
    await writeDiscs(maker, discRoot);
    fakes.metadata = await startMetadataFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.pixhost = await startImageHostFake();
    fakes.catchAll = await startCatchAllFake();
    const endpointsFile = join(sandbox.root, 'endpoints.json');
    writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes), null, 2), { mode: 0o600 });
    writeSeedSettings(sandbox, settingsYaml(fakes));
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: endpointsFile });
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    page = await context.newPage();
    page.on('pageerror', (err) => pageErrors.push(String(err)));
    page.on('console', (msg) => {
      if (msg.type() === 'error') pageErrors.push(`console: ${msg.text()}`);
    });
    await page.goto(app.address);
  });

  after(async () => {
    // The program's last lines beside the step screenshots, for a run that went wrong.
    if (app) writeFileSync(join(outputDir, 'pomex-output.txt'), app.output());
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

  for (const disc of DISCS) {
    describe(disc.name, () => {
      let path = '';
      let releaseName = '';
      let broken = null;
      // What the disc came out as, against what was authored: checked in the last step, so the
      // run goes on to the dry run and names every difference at once.
      const differences = [];
      const expect = (what, ok, detail) => ok || differences.push(`${what}: ${detail}`);
      const slug = disc.name.replaceAll(/[^a-z0-9]+/gi, '-');
      // The image links made from the first playlist choice, by their names on the host.
      let oldImages = [];

      /** One step: skipped once an earlier one of this disc failed; a screenshot either way. */
      function step(name, body) {
        it(name, async (t) => {
          if (broken) {
            t.skip(`skipped: the step "${broken}" failed`);
            return;
          }
          const shot = (tag) => page.screenshot({ path: join(outputDir, `${slug}-${tag}${name.replaceAll(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true });
          try {
            await body();
            await shot('');
          } catch (err) {
            broken = name;
            await shot('FAILED-').catch(() => undefined);
            err.message += `\n--- page errors ---\n${pageErrors.join('\n')}\n--- pomex output ---\n${app?.output() ?? ''}`;
            throw err;
          }
        });
      }

      step('opens', async () => {
        path = disc.path(discRoot);
        await page.getByTestId('nav-release').click();
        await page.getByTestId('step-open').click();
        await page.getByTestId('release-path').fill(path);
        await page.getByTestId('release-open').click();
        await stepDone(page, 'open', UI_TIMEOUT_MS);
        const opened = await page.getByTestId('step-status-open').innerText();
        assert.match(opened, disc.opened, opened);
        const steps = await page.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) => tabs.map((t) => t.getAttribute('data-testid')));
        // A Blu-ray asks for its playlists right after Open, before anything made from them.
        if (disc.playlists) assert.deepEqual(steps.slice(0, 3), ['step-open', 'step-playlists', 'step-metadata']);
        else assert.ok(!steps.includes('step-playlists') && steps.includes('step-menus'), steps.join(' '));
        await page.getByTestId('step-next').click();
        assert.equal(await page.getByTestId(disc.playlists ? 'step-panel-playlists' : 'step-panel-metadata').isVisible(), true);
      });

      if (disc.playlists) {
        step('chooses the main playlist', async () => {
          const panel = await openStep(page, 'playlists');
          const rows = panel.getByTestId('playlist-row');
          await waitFor('the discovered playlists', async () => (await rows.count()) === disc.rows.length, UI_TIMEOUT_MS, 200);
          assert.deepEqual(await rows.evaluateAll((r) => r.map((x) => x.getAttribute('data-file'))), disc.rows);
          assert.deepEqual(await panel.getByTestId('playlists-damaged-note').allInnerTexts(), disc.damaged);
          assert.equal(await panel.getByTestId('playlists-none-readable').count(), 0);
          // Nothing stored yet: the feature is proposed and only needs saving.
          assert.equal(await rows.first().getByRole('checkbox').isChecked(), true);
          if (disc.rows.length > 1) assert.equal(await rows.nth(1).getByRole('checkbox').isChecked(), false);
          await panel.getByTestId('playlists-save').click();
          await panel.getByTestId('playlists-notice').waitFor();
          await stepDone(page, 'playlists', UI_TIMEOUT_MS);
          const stored = await panel.getByTestId('playlists-stored').innerText();
          assert.match(stored, new RegExp(`\\b${new Date().getUTCFullYear()}\\b|\\b${new Date().getFullYear()}\\b`), stored);
          // The front end's test reads a captured answer; the program still answers in its shape.
          const live = await callMethod(app, 'DiscoverPlaylists', disc.playlists(path));
          assert.deepEqual(shape(live), shape(playlistAnswer));
          assert.deepEqual(live.Skipped ?? [], disc.damaged);
          // Every clip these discs play holds frames: no row warns of an empty one.
          assert.deepEqual(live.EmptyClips ?? [], []);
          assert.equal(await panel.getByTestId('playlist-empty-clip').count(), 0);
          assert.deepEqual(
            live.Playlists.map((p) => [p.file, p.items.map((i) => i.file)]),
            playlistAnswer.Playlists.filter((p) => disc.rows.includes(p.file)).map((p) => [p.file, p.items.map((i) => i.file)]),
          );
        });
      }

      step('previews the metadata', async () => {
        const ids = page.getByTestId('release-ids');
        await ids.evaluate((el) => {
          el.open = true;
        });
        await page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
        await page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
        const panel = await openStep(page, 'metadata');
        assert.equal(await panel.getByTestId('metadata-needs-playlists').count(), 0, 'the playlists are still asked for');
        await panel.getByTestId('metadata-run').click();
        await stepDone(page, 'metadata', JOB_TIMEOUT_MS);
        await panel.getByTestId('metadata-result').waitFor();
        releaseName = (await panel.getByTestId('metadata-release-name').innerText()).trim();
        expect('release name', disc.releaseName.test(releaseName), `${releaseName} is not ${disc.releaseName}`);
      });

      step('captures every planned screenshot', async () => {
        const panel = await openStep(page, 'screenshots');
        const points = panel.getByTestId('shot-point');
        const capture = panel.getByTestId('shots-capture');
        const cards = panel.getByTestId('shots-grid').getByTestId('shot-card');
        const errors = panel.getByTestId('shots-errors').locator('li');
        // The plan arrives a moment after the panel shows: the panel draws before it asks.
        const planned = await waitFor(
          'the screenshot plan',
          async () => (await panel.getByTestId('shots-plan').count()) > 0 && !(await panel.getByTestId('shots-reload').isDisabled()) && { n: await points.count() },
          UI_TIMEOUT_MS,
          200,
        );
        expect('planned frames', planned.n >= SCREENS, `${planned.n} capture points planned (${await panel.innerText()})`.slice(0, 600));
        if (planned.n === 0) return;
        await capture.click();
        await waitFor('the capture to end', async () => !(await capture.isDisabled()) && (await cards.count()) + (await errors.count()) >= planned.n, JOB_TIMEOUT_MS);
        expect('captured frames', (await errors.count()) === 0, (await errors.count()) > 0 ? await panel.getByTestId('shots-errors').innerText() : '');
        const paths = [];
        for (const card of await cards.all()) paths.push(await card.getAttribute('data-path'));
        expect('screenshots', paths.length === planned.n && new Set(paths).size === planned.n, `${paths.length} distinct of ${planned.n}: ${paths}`);
        const pictures = new Set();
        for (const p of paths) {
          const bytes = readFileSync(p);
          const size = pngSize(bytes);
          if (disc.frame) expect('frame size', size.width === disc.frame.width && size.height === disc.frame.height, `${p}: ${JSON.stringify(size)}`);
          else expect('frame size', size.width >= 352 && size.height >= 288, `${p}: ${JSON.stringify(size)}`);
          pictures.add(bytes.toString('base64'));
        }
        // The DVD's two titles are cut from one test pattern from its start, so a frame of the
        // second may repeat one of the first: only the Blu-ray's pictures must all differ.
        if (disc.frame) expect('distinct pictures', pictures.size === paths.length, 'two screenshots are the same picture');
        if (paths.length === 0) return;
        // A capture for the descriptions chooses the frames it took, up to the count the settings ask.
        const chosen = Math.min(paths.length, SCREENS);
        await waitFor('the stored final choice', async () => (await panel.getByTestId('shots-final-count').innerText()) === String(chosen), UI_TIMEOUT_MS);
        assert.equal(await panel.getByTestId('shots-save-final').isDisabled(), true, 'the final choice is not stored');
        await stepDone(page, 'screenshots', UI_TIMEOUT_MS);
      });

      if (disc.changesChoice) {
        step('uploads the chosen screenshots and builds the description on them', async () => {
          const before = fakes.pixhost.uploads.length;
          const images = await openStep(page, 'images');
          await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= 1, UI_TIMEOUT_MS, 200);
          await images.getByTestId('images-upload').click();
          await stepDone(page, 'images', JOB_TIMEOUT_MS);
          oldImages = fakes.pixhost.uploads.slice(before).map((u) => u.key);
          assert.ok(oldImages.length > 0, 'no image reached the host');
          const desc = await openStep(page, 'description');
          await desc.getByTestId('desc-build').click();
          await stepDone(page, 'description', JOB_TIMEOUT_MS);
          const bbcode = await desc.getByTestId('desc-bbcode').first().innerText();
          assert.ok(oldImages.some((k) => bbcode.includes(k)), bbcode.slice(0, 2000));
        });
      }

      step('dry-runs the upload', async () => {
        const uploaded = fakes.unit3d.uploads.length;
        const panel = await openStep(page, 'dryrun');
        await panel.getByTestId('dryrun-noseed').check();
        await panel.getByTestId('dryrun-run').click();
        await stepDone(page, 'dryrun', JOB_TIMEOUT_MS);
        const entry = panel.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
        await entry.waitFor();
        await entry.evaluate((el) => {
          el.open = true;
        });
        const { fields, reports } = await payloadOf(entry);
        assert.equal(fields.name, releaseName, JSON.stringify(fields));
        assert.equal(fields.tmdb, String(FILM.tmdbId));
        expect('resolution id', fields.resolution_id === disc.resolutionId, `${fields.resolution_id} (want ${disc.resolutionId})`);
        const report = reports[disc.report] ?? '';
        const lines =
          disc.report === 'bdinfo'
            ? [/Disc Title:\s+Loopback Meridian/, /PLAYLIST:\s+00000\.MPLS/i, /Length:\s+0:00:24/, /1080p/, /Audio: English \/ Dolby Digital Audio \/ 5\.1 \/ 48 kHz \/ 448 kbps/, /Audio: German \/ Dolby Digital Audio \/ 2\.0/]
            : [/PAL|576|25(\.000)? FPS/i, /English/, /German/];
        for (const re of lines) expect('report', re.test(report), `no ${re} in the ${disc.report} field: ${report.slice(0, 600)}`);
        assert.equal(fakes.unit3d.uploads.length, uploaded, 'a dry run sent an upload');
      });

      if (disc.changesChoice) {
        step('a changed playlist choice leaves the later steps to do again', async () => {
          const panel = await openStep(page, 'playlists');
          // The other playlist instead of the first, as a user changing their mind does.
          await panel.getByTestId('playlist-row').nth(0).getByRole('checkbox').uncheck();
          await panel.getByTestId('playlist-row').nth(1).getByRole('checkbox').check();
          await panel.getByTestId('playlists-save').click();
          await panel.getByTestId('playlists-notice').filter({ hasText: '00001.mpls' }).waitFor();
          await stepDone(page, 'playlists', UI_TIMEOUT_MS);
          // Made from the old choice, none of them reads done; one still there says why it is to run again.
          await waitFor('the later steps no longer done', async () => {
            for (const id of ['metadata', 'screenshots', 'images', 'description', 'dryrun']) if ((await page.getByTestId(`step-${id}`).getAttribute('data-state')) === 'done') return false;
            return true;
          }, UI_TIMEOUT_MS, 200);
          for (const id of ['metadata', 'screenshots', 'images', 'description', 'dryrun']) {
            const entry = page.getByTestId(`step-${id}`);
            const note = ((await entry.getAttribute('title')) ?? '').replace(/^[^·]*·?\s*/, '').trim();
            if ((await entry.getAttribute('data-state')) === 'stale') assert.ok(note.length > 0, `${id} reads "to run again" without saying why`);
          }
          const metadata = await openStep(page, 'metadata');
          assert.equal(await metadata.getByTestId('metadata-result').count(), 0, 'the earlier preview is still shown');
          const stored = await callMethod(app, 'LoadPlaylistSelection', disc.playlists(path));
          assert.deepEqual(stored.SelectedPlaylists, ['00001.mpls']);
        });

        step('an upload after the change sends no image of the old playlist', async () => {
          const metadata = await openStep(page, 'metadata');
          await metadata.getByTestId('metadata-run').click();
          const status = page.getByTestId('step-status-metadata');
          await status.and(page.locator('[data-state="done"], [data-state="failed"], [data-state="blocked"]')).waitFor({ timeout: JOB_TIMEOUT_MS });
          // Another playlist is a disc scanned anew: the program asks for that, and the user agrees.
          if (/rescan confirmation required/i.test(await metadata.innerText())) {
            await metadata.getByTestId('metadata-reset').click();
            await page.getByTestId('confirm-yes').click();
          }
          await stepDone(page, 'metadata', JOB_TIMEOUT_MS);
          const sent = fakes.unit3d.uploads.length;
          const panel = await openStep(page, 'upload');
          const run = panel.getByTestId('upload-run');
          await waitFor('the upload offered', async () => !(await run.isDisabled()), UI_TIMEOUT_MS, 200);
          await run.click();
          await panel.getByTestId('upload-confirm').click();
          await waitFor('the upload on the site', async () => fakes.unit3d.uploads.length === sent + 1, JOB_TIMEOUT_MS);
          const description = String(fakes.unit3d.uploads[sent].fields?.description ?? '');
          for (const key of oldImages) assert.ok(!description.includes(key), `the site got ${key}, made from the old playlist: ${description.slice(0, 2000)}`);
        });
      }

      step('comes out as it was authored', async () => {
        assert.deepEqual(differences, []);
      });
    });
  }

  // A Blu-ray whose every playlist is cut short: nothing is proposed or asked for, and both the
  // Playlists and the Metadata steps say that no playlist could be read, naming each.
  it('says of a Blu-ray whose playlists are all damaged that there is none to choose', async () => {
    const path = join(discRoot, 'unreadable', 'Loopback.Meridian.2021.BluRay-GRP');
    await page.getByTestId('step-open').click();
    await page.getByTestId('release-path').fill(path);
    await page.getByTestId('release-open').click();
    await stepDone(page, 'open', UI_TIMEOUT_MS);
    const panel = await openStep(page, 'playlists');
    await panel.getByTestId('playlists-none-readable').waitFor();
    assert.deepEqual(await panel.getByTestId('playlists-damaged-note').allInnerTexts(), [
      '00000.mpls is damaged (the file ends early) and was skipped',
      '00001.mpls is damaged (the file ends early) and was skipped',
    ]);
    assert.equal(await panel.getByTestId('playlist-row').count(), 0);
    assert.equal(await panel.getByTestId('playlists-stored-note').count(), 0, 'a main feature is still proposed');
    // The step reads failed once the panel has also looked for a stored choice.
    await page.getByTestId('step-playlists').and(page.locator('[data-state="failed"]')).waitFor();
    const metadata = await openStep(page, 'metadata');
    const said = metadata.getByTestId('metadata-no-playlists');
    await said.waitFor();
    assert.match(await said.innerText(), /No playlist of this disc could be read.*00000\.mpls is damaged/s);
    assert.equal(await metadata.getByTestId('metadata-needs-playlists').count(), 0);
  });

  it('kept every request on the fakes it was meant for', () => {
    assert.deepEqual(fakes.catchAll.requests.map((r) => `${r.method} ${r.path}`), []);
    assert.deepEqual(pageErrors, []);
  });
});
