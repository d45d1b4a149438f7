// End-to-end tests of the real program in browser mode: it is started over a private data root,
// driven through its own page in headless Chromium, restarted, and probed over plain HTTP.
//
//   node pomex.e2e.mjs <path to the pomex program>
//
// Fails when this machine has no Chromium: the set-up installs Debian's "chromium".
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { answerCalls, answerSteps, CallError, dropEvents, dupeOutcomeOfRows, fakeSteps, metadataPreview } from './kit/page-calls.mjs';
import { openStep, waitFor } from './kit/release-kit.mjs';
import {
  UI_TIMEOUT_MS,
  callMethod,
  findSetting,
  loadBrowserKit,
  launchBrowser,
  makeSandbox,
  seedSettings,
  startProgram,
  UNREACHABLE_CLIENT_LINES,
} from './kit/harness.mjs';

// The whole run ends by itself well inside CTest's own limit, so nothing is left behind.
const OVERALL_LIMIT_MS = 15 * 60_000;
// A log line sent while the page may still be wiring its listener is retried with a new one.
const LOG_ATTEMPTS = 3;
const LOG_ATTEMPT_WAIT_MS = 20_000;

const given = process.argv[2] ?? process.env.POMEX_BIN;
if (!given) {
  console.error('usage: node pomex.e2e.mjs <path to pomex>');
  process.exit(2);
}
// The program starts in its own working folder, so a relative path would name nothing there.
const bin = resolve(given);
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

describe('pomex in browser mode', () => {
  const sandbox = makeSandbox();
  // The uploads here choose no screenshots; the program refuses those before they are offered
  // while the settings require uploaded screenshots.
  seedSettings(sandbox, ['screenshot_handling:', '  min_successful_image_uploads: 0']);
  let app = null;
  let browser = null;

  async function restart() {
    if (app) {
      const ended = await app.stop();
      assert.deepEqual(ended, { code: 0, signal: null }, `pomex did not end cleanly on SIGTERM\n${app.output()}`);
    }
    app = null;
    app = await startProgram(bin, sandbox);
  }

  // A fresh context per page: no cookie from an earlier run, so the token must come from the address.
  // `prepare` runs on the new page before it navigates, so waits it sets up cannot miss what
  // the page does while loading.
  // `setup` is awaited before the page loads (routes that stand in for the program's answers).
  async function openPage(hash = '', prepare = undefined, setup = undefined) {
    const context = await browser.newContext();
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    const page = await context.newPage();
    const errors = [];
    // Uncaught exceptions and console errors (a refused script or style, a failed request).
    page.on('pageerror', (err) => errors.push(String(err)));
    page.on('console', (msg) => {
      if (msg.type() === 'error') errors.push(`console: ${msg.text()}`);
    });
    const prepared = prepare ? prepare(page) : undefined;
    if (setup) await setup(page);
    await page.goto(app.address + hash);
    return { context, page, errors, prepared };
  }

  async function withPage(hash, body, prepare = undefined, setup = undefined) {
    const opened = await openPage(hash, prepare, setup);
    try {
      await body(opened.page, opened);
    } catch (err) {
      err.message += `\n--- pomex output ---\n${app?.output() ?? ''}`;
      throw err;
    } finally {
      await opened.context.close();
    }
  }

  before(async () => {
    app = await startProgram(bin, sandbox);
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
  });

  after(async () => {
    try {
      await browser?.close();
    } finally {
      try {
        await app?.stop();
      } finally {
        sandbox.remove();
      }
    }
  });

  it('loads the page, keeps the token out of scripts and reports browser mode', async () => {
    await withPage('', async (page, { context, errors }) => {
      assert.equal(await page.title(), 'pomex');
      const nav = page.getByRole('navigation', { name: 'Screens' });
      await nav.getByRole('link', { name: 'Release' }).waitFor();
      await page.getByText('browser mode', { exact: true }).waitFor();

      // The token now rides in an HttpOnly cookie: the page's scripts cannot read it, and the
      // bare address (no token in the query) still works.
      // Named for the program's port, so that a second program on 127.0.0.1 has its own.
      const cookies = await context.cookies(app.origin);
      const tokenCookie = cookies.find((c) => c.name === `pomex_token_${app.port}`);
      assert.ok(tokenCookie, 'no token cookie was set');
      assert.equal(tokenCookie.httpOnly, true);
      assert.equal(await page.evaluate(() => document.cookie.includes('pomex_token')), false);
      const again = await page.goto(`${app.origin}/`);
      assert.equal(again.status(), 200);
      await nav.getByRole('link', { name: 'Settings' }).waitFor();
      assert.deepEqual(errors, []);
    });
  });

  it('shows the settings screen with the stored settings', async () => {
    await withPage('', async (page, { errors }) => {
      await page.getByRole('navigation', { name: 'Screens' }).getByRole('link', { name: 'Settings' }).click();
      await page.getByRole('heading', { name: 'Settings', level: 2 }).waitFor();
      const config = JSON.parse(await callMethod(app, 'GetConfig'));
      const names = Object.keys(config);
      assert.ok(names.length > 0, 'GetConfig returned no sections');
      for (const name of names) await page.getByTestId(`settings-section-${name}`).waitFor();
      assert.equal(await page.getByRole('alert').count(), 0, 'the settings screen shows an error');
      // Nothing was edited yet, so there is nothing to save.
      assert.equal(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
      assert.deepEqual(errors, []);
    });
  });

  // A phone-sized window: the page never scrolls sideways and every step name is whole.
  it('lays the release screen out for a narrow window', async () => {
    const release = join(sandbox.work, 'Narrow.Film.2020.1080p.BluRay.x264-GRP');
    mkdirSync(release, { recursive: true });
    writeFileSync(join(release, 'Narrow.Film.2020.1080p.BluRay.x264-GRP.mkv'), '');
    await withPage('#/release', async (page, { errors }) => {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.getByTestId('release-path').fill(release);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
      const layout = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        window: window.innerWidth,
        cut: [...document.querySelectorAll('[data-testid="release-steps"] .name')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
      }));
      assert.ok(layout.page <= layout.window, `the page is ${layout.page} px wide in a ${layout.window} px window`);
      assert.deepEqual(layout.cut, []);
      for (const step of ['metadata', 'upload']) {
        await page.getByTestId(`step-${step}`).click();
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390, `the ${step} step scrolls sideways`);
      }
      assert.deepEqual(errors, []);
    });
  });

  // Colours as Chromium draws them, in both schemes: fold borders 3:1 against the page,
  // placeholders 4.5:1 against their field.
  it('draws fold borders and placeholders at the contrast they need, light and dark', async () => {
    for (const colorScheme of ['light', 'dark']) {
      const context = await browser.newContext({ colorScheme });
      try {
        const page = await context.newPage();
        await page.goto(`${app.address}#/release`);
        await page.getByTestId('release-ids').waitFor();
        const ratios = await page.evaluate(() => {
          const rgb = (c) => (c.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
          const lum = (c) => {
            const [r, g, b] = rgb(c).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
            return 0.2126 * r + 0.7152 * g + 0.0722 * b;
          };
          const ratio = (a, b) => {
            const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
            return (hi + 0.05) / (lo + 0.05);
          };
          const page = getComputedStyle(document.body).backgroundColor;
          const fold = document.querySelector('[data-testid="release-ids"]');
          const field = document.querySelector('[data-testid="release-path"]');
          return {
            fold: ratio(getComputedStyle(fold).borderTopColor, page),
            placeholder: ratio(getComputedStyle(field, '::placeholder').color, getComputedStyle(field).backgroundColor),
          };
        });
        assert.ok(ratios.fold >= 3, `${colorScheme}: a fold border is ${ratios.fold.toFixed(2)}:1 against the page`);
        assert.ok(ratios.placeholder >= 4.5, `${colorScheme}: a placeholder is ${ratios.placeholder.toFixed(2)}:1 against its field`);
      } finally {
        await context.close();
      }
    }
  });

  it('says at Open that a folder holds no video', async () => {
    const empty = join(sandbox.work, 'No.Video.Here');
    mkdirSync(join(empty, 'Extras'), { recursive: true });
    writeFileSync(join(empty, 'notes.txt'), 'x');
    await withPage('#/release', async (page) => {
      await page.getByTestId('release-path').fill(empty);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][data-state="failed"]').waitFor();
      assert.match(await page.getByTestId('release-error').innerText(), /no video file/);
    });
  });

  // A text file renamed .mkv, its path pasted as a file manager copies it: the address names the
  // file, the analyser cannot read it, and nothing after Open starts.
  it('says at Open that a file is not a video the analyser can read, and goes no further', async () => {
    const folder = join(sandbox.work, 'Pasted Here');
    mkdirSync(folder, { recursive: true });
    const notes = join(folder, 'Not A Film (2020).mkv');
    writeFileSync(notes, 'meeting notes, renamed\n');
    await withPage('#/release', async (page) => {
      await page.getByTestId('release-path').fill(pathToFileURL(notes).href);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][data-state="failed"]').waitFor();
      assert.equal(await page.getByTestId('release-path').inputValue(), notes);
      const said = 'Not A Film (2020).mkv is not a video the analyser can read';
      assert.ok((await page.getByTestId('release-error').innerText()).includes(said), 'the reason is not under the path');
      assert.equal(await page.getByText(said).count(), 1, 'the reason is shown more than once');
      assert.equal(await page.getByTestId('step-next').isDisabled(), true);
      await page.getByTestId('step-metadata').click();
      await page.getByTestId('step-needs-open').waitFor();
      assert.equal(await page.getByTestId('metadata-run').count(), 0, 'the metadata preview is offered');
      assert.equal(await page.getByTestId('step-metadata').getAttribute('data-state'), 'idle');
    });
  });

  /** A release of one empty MKV: enough to open; what it would need of sites comes from routes. */
  function emptyRelease(name) {
    const dir = join(sandbox.work, name);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `${name}.mkv`), '');
    return dir;
  }

  // A release reopened in a run of the program that has made no preview of it: the screenshot
  // table's frames (from the stored overview) show as stored, with their own time and size.
  it('shows the stored frames of a reopened release as stored, before any preview', async () => {
    const path = emptyRelease('Stored.Frames.2020.1080p.WEB-DL.H.264-GRP');
    const at = '2026-01-02T03:04:05Z';
    const row = (n, t) => ({ SourcePath: path, ImagePath: `${path}/shots/${n}.png`, Timestamp: t, FrameNumber: 0, Width: 1920, Height: 1080, Purpose: 'final', CapturedAt: at });
    // The program's answer for such a release: the stored final choice stands.
    const steps = fakeSteps();
    steps.set('screenshots', 'done', '1 screenshot in the final choice; 1 more captured');
    const overview = {
      SourcePath: path,
      MetadataUpdatedAt: at,
      Screenshots: [row(2, 4), row(1, 38 / 23.976)],
      FinalSelections: [{ SourcePath: path, ImagePath: `${path}/shots/2.png`, Order: 0, Source: 'generated', SelectedAt: at }],
      UploadedImages: null,
      UploadHistory: null,
    };
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU');
        await page.locator('[data-testid="step-screenshots"][data-state="done"]').waitFor();
        const panel = await openStep(page, 'screenshots');
        await panel.getByTestId('shots-stored-only').waitFor();
        const facts = await panel.getByTestId('shot-meta').allInnerTexts();
        assert.deepEqual(facts.map((f) => f.trim()), ['0:01.585 · 1920×1080', '0:04.000 · 1920×1080']);
        assert.equal(await panel.getByTestId('shots-final-count').innerText(), '1');
        assert.equal(await page.getByTestId('step-status-screenshots').getAttribute('data-state'), 'done');
        assert.equal(await panel.getByRole('alert').count(), 0, 'the refused plan is shown as a failure');
        assert.equal(await panel.getByTestId('shots-capture').isDisabled(), true);
      },
      undefined,
      async (page) => {
        await answerSteps(page, steps);
        await answerCalls(page, { GetHistoryOverview: () => overview });
      },
    );
  });

  async function openRelease(page, path, trackers) {
    await page.getByTestId('release-path').fill(path);
    await page.getByTestId('release-open').click();
    await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    await page.getByTestId('release-trackers').fill(trackers);
  }

  async function previewMetadata(page) {
    await page.getByTestId('step-metadata').click();
    await page.getByTestId('metadata-run').click();
    await page.locator('[data-testid="step-status-metadata"][data-state="done"]').waitFor();
  }

  /** Runs the duplicate check from its step and waits until it says done. */
  async function checkDupes(page) {
    await page.getByTestId('step-dupes').click();
    await page.getByTestId('dupes-run').click();
    await page.locator('[data-testid="step-status-dupes"][data-state="done"]').waitFor();
  }

  // From the release screen: opens a section of the settings, lets `change` edit one field of
  // it, saves, and goes back to the release.
  async function saveSetting(page, section, key, change) {
    await page.getByTestId('nav-settings').click();
    await page.getByTestId(`settings-section-${section}`).locator('summary').click();
    await change(page.getByTestId(`setting-${section}-${key}`));
    await page.getByTestId('settings-save').click();
    await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
    await page.getByTestId('nav-release').click();
  }

  const dupeRow = (tracker, status, hits = []) => ({
    tracker,
    status,
    message: '',
    result: { Filtered: hits.map((Name) => ({ Name, Link: '', SizeText: '', Type: '', Res: '' })) },
    startedAt: '',
    finishedAt: '',
  });
  const dupeJob = (jobID, status, rows) => ({
    jobID,
    sourcePath: '',
    status,
    trackers: rows,
    completedCount: rows.filter((r) => r.status !== 'running').length,
    totalCount: rows.length,
    summary: null,
    error: '',
    startedAt: '',
    finishedAt: '',
  });

  // The fake program's steps follow what the faked calls made: a preview, a check that ended.
  const madePreview = (steps, preview) => {
    steps.set('metadata', 'done', preview.ReleaseName);
    return preview;
  };
  const checked = (steps, job) => {
    if (['completed', 'completed_with_errors'].includes(job.status)) steps.setDupes(dupeOutcomeOfRows(job.trackers));
    else if (job.status === 'canceled') steps.set('dupes', 'failed', 'The duplicate check was canceled');
    return job;
  };

  // A save goes to the program; the steps it names as reading what changed are made again.
  const saved = async (steps, payload) => {
    const applied = await callMethod(app, 'SaveConfig', payload);
    for (const step of applied?.rerun ?? []) steps.clear(step);
    return applied;
  };

  it('cancels the upload confirmation with Escape', async () => {
    const path = emptyRelease('Narrow.Film.2020.1080p.BluRay.x264-GRP');
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU');
        // Without prepared metadata there is nothing to upload.
        await page.getByTestId('step-upload').click();
        assert.match(await page.getByTestId('upload-blocked').innerText(), /Preview the metadata first/);
        assert.equal(await page.getByTestId('upload-run').isDisabled(), true);
        await previewMetadata(page);
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        const confirmation = page.getByTestId('upload-confirmation');
        await confirmation.waitFor();
        // Nothing was checked yet: the confirmation says so before the upload could go on.
        assert.match(await confirmation.innerText(), /not been searched for duplicates/);
        await page.keyboard.press('Escape');
        await confirmation.waitFor({ state: 'detached' });
        assert.equal(await page.getByTestId('upload-run').isEnabled(), true);
      },
      undefined,
      async (page) => {
        await answerSteps(page, steps);
        await answerCalls(page, { FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Narrow Film 2020 1080p BluRay x264-GRP')) });
      },
    );
  });

  it('names in the upload confirmation each tracker that already holds the release', async () => {
    const path = emptyRelease('Held.Film.2021.1080p.WEB-DL-GRP');
    const seen = [];
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU AITHER LST');
        await previewMetadata(page);
        await checkDupes(page);
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        const warnings = await page.getByTestId('upload-warnings').innerText();
        assert.match(warnings, /uploaded to AITHER before/);
        assert.match(warnings, /duplicate check found this release on BLU/);
        assert.doesNotMatch(warnings, /LST/);
        // It asks again, naming on the button that goes on every tracker it sends to.
        assert.equal((await page.getByTestId('upload-confirm').innerText()).trim(), 'Upload to BLU, AITHER, LST anyway');
        await page.getByTestId('upload-confirm-cancel').click();
        assert.equal(seen.filter((c) => c.method === 'StartTrackerUpload').length, 0);

        // At phone width the caption of the stored uploads runs across the table, not a word a line.
        await page.setViewportSize({ width: 390, height: 844 });
        const caption = await page.getByTestId('upload-last').locator('caption').evaluate((c) => ({
          width: c.getBoundingClientRect().width,
          table: c.parentElement.getBoundingClientRect().width,
          lines: Math.round(c.getBoundingClientRect().height / parseFloat(getComputedStyle(c).lineHeight || '20')),
        }));
        assert.ok(caption.width >= caption.table * 0.9, `the caption is ${caption.width} px of a ${caption.table} px table`);
        assert.ok(caption.lines <= 3, `the caption stands on ${caption.lines} lines`);
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Held Film 2021 1080p WEB-DL-GRP')),
            GetHistoryOverview: (p) => ({
              SourcePath: p,
              LatestUploadStatus: 'uploaded',
              UploadHistory: [{ ID: 1, Tracker: 'AITHER', Status: 'uploaded', CreatedAt: '2026-01-02T03:04:05Z', SourcePath: p }],
              UploadStandings: [{ Tracker: 'AITHER', Standing: { ID: 1, Tracker: 'AITHER', Status: 'uploaded', CreatedAt: '2026-01-02T03:04:05Z', SourcePath: p }, Beside: null }],
            }),
            StartDupeCheck: () => 'e2e-held-dupes',
            GetDupeCheckSnapshot: (id) =>
              checked(steps, dupeJob(id, 'completed', [dupeRow('BLU', 'completed', ['Held Film 2021 1080p WEB-DL-OTHER']), dupeRow('AITHER', 'completed'), dupeRow('LST', 'completed')])),
            StartTrackerUpload: () => 'e2e-never',
          },
          seen,
        )
        ),
    );
  });

  // A check of AITHER says nothing of LDU: after a change of trackers the step and the
  // confirmation say what is known of the trackers chosen, and the check comes back with AITHER.
  it('binds a duplicate check to the trackers it ran for, and names in the confirmation each tracker not searched', async () => {
    const path = emptyRelease('Bound.Check.2021.1080p.WEB-DL-GRP');
    const seen = [];
    const steps = fakeSteps();
    // Escape the moment the confirmation shows: it closes, and the focus is back on Upload.
    const confirmationFor = async (page) => {
      await page.getByTestId('step-upload').click();
      await page.getByTestId('upload-run').click();
      const text = await page.getByTestId('upload-confirmation').innerText();
      await page.keyboard.press('Escape');
      await page.getByTestId('upload-confirmation').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.dataset.testid === 'upload-run');
      return text;
    };
    const reopen = async (page, trackers) => {
      await page.getByTestId('release-trackers').fill(trackers);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
    };
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'AITHER');
        await previewMetadata(page);
        await checkDupes(page);
        assert.doesNotMatch(await confirmationFor(page), /searched for duplicates|search failed/);

        // LDU chosen and the release opened again: no check of LDU ran.
        await reopen(page, 'LDU');
        await previewMetadata(page);
        await page.locator('[data-testid="step-dupes"][data-state="idle"]').waitFor();
        await page.getByTestId('step-dupes').click();
        assert.equal(await page.getByTestId('dupes-result').count(), 0, 'the check of AITHER shows for LDU');
        assert.match(await confirmationFor(page), /LDU has not been searched for duplicates of this release: it is not known whether the release is already there\./);

        // Three chosen, without Open: AITHER's check speaks for AITHER alone, as an earlier
        // check. Their own check names LDU, whose search failed, and AR, whose search the site
        // answered without success; AITHER, searched, is not named.
        await page.getByTestId('release-trackers').fill('AITHER LDU AR');
        await page.getByTestId('step-dupes').click();
        // The program's answer: the check of AITHER does not speak for LDU and AR.
        await page.locator('[data-testid="step-status-dupes"][data-state="idle"]').waitFor();
        assert.equal(await page.getByTestId('dupes-result').count(), 0, 'the check of AITHER shows for three trackers');
        assert.deepEqual(
          await page.getByTestId('dupe-earlier-tracker').evaluateAll((rows) => rows.map((r) => [r.dataset.tracker, r.dataset.outcome])),
          [['AITHER', 'clear'], ['LDU', 'not-searched'], ['AR', 'not-searched']],
        );
        await page.getByTestId('dupes-run').click();
        await page.locator('[data-testid="step-status-dupes"][data-state="failed"]').waitFor();
        const three = await confirmationFor(page);
        assert.match(three, /The duplicate search failed on LDU: it is not known whether the release is already there\./);
        assert.match(three, /AR \(AR search returned non-success status\) has not been searched for duplicates/);
        assert.doesNotMatch(three, /AITHER[^\n]*(not been searched|search failed)/);

        // Back to AITHER alone: its own check stands again.
        await reopen(page, 'AITHER');
        await page.locator('[data-testid="step-dupes"][data-state="done"]').waitFor();
        await page.getByTestId('step-dupes').click();
        // The panel draws the stored check's rows once it has read them.
        await page.getByTestId('dupe-tracker').first().waitFor();
        assert.deepEqual(await page.getByTestId('dupe-tracker').evaluateAll((rows) => rows.map((r) => r.dataset.tracker)), ['AITHER']);
        assert.deepEqual(
          seen.filter((c) => c.method === 'StartDupeCheck').map((c) => c.args.at(-1)),
          [['AITHER'], ['AITHER', 'LDU', 'AR']],
        );
        assert.equal(seen.filter((c) => c.method === 'StartTrackerUpload').length, 0);
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Bound Check 2021 1080p WEB-DL-GRP')),
            StartDupeCheck: (...args) => `e2e-bound-${args.at(-1).join('-')}`,
            GetDupeCheckSnapshot: (id) => {
              if (id === 'e2e-bound-AITHER') return checked(steps, dupeJob(id, 'completed', [dupeRow('AITHER', 'completed')]));
              return checked(steps, dupeJob(id, 'completed_with_errors', [
                dupeRow('AITHER', 'completed'),
                { ...dupeRow('LDU', 'failed'), message: 'LDU search failed (status=500)', result: { Error: 'LDU search failed (status=500)' } },
                { ...dupeRow('AR', 'skipped'), message: 'AR search returned non-success status', result: { Skipped: true, SkipReason: 'AR search returned non-success status' } },
              ]));
            },
            StartTrackerUpload: () => 'e2e-never',
          },
          seen,
        )),
    );
  });

  // A check of AITHER, then LDU chosen beside it: the check stands for AITHER, and only LDU
  // reads not searched, on the step and in the confirmation.
  it('keeps a finished check for the trackers it searched when one more tracker is chosen', async () => {
    const path = emptyRelease('Grown.Choice.2021.1080p.WEB-DL-GRP');
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'AITHER');
        await previewMetadata(page);
        await checkDupes(page);
        await page.getByTestId('release-trackers').fill('AITHER LDU');
        await page.locator('[data-testid="step-status-dupes"][data-state="idle"]').filter({ hasText: 'Not run for LDU' }).waitFor();
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        const said = await page.getByTestId('upload-warnings').innerText();
        assert.match(said, /^LDU has not been searched for duplicates of this release/m);
        assert.doesNotMatch(said, /AITHER[^\n]*not been searched/);
        await page.getByTestId('upload-confirm-cancel').click();
        await page.getByTestId('upload-confirmation').waitFor({ state: 'detached' });
        // Back to AITHER alone: its check says all.
        await page.getByTestId('release-trackers').fill('AITHER');
        await page.locator('[data-testid="step-dupes"][data-state="done"]').waitFor();
      },
      undefined,
      async (page) => {
        await answerSteps(page, steps);
        await answerCalls(page, {
          FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Grown Choice 2021 1080p WEB-DL-GRP')),
          StartDupeCheck: () => 'e2e-grown-AITHER',
          GetDupeCheckSnapshot: (id) => (id === 'e2e-grown-AITHER' ? checked(steps, dupeJob(id, 'completed', [dupeRow('AITHER', 'completed')])) : new CallError('no such job')),
        });
      },
    );
  });

  // AITHER bans the release group, LDU would take the release: the first banned tracker stops
  // the whole upload, so neither reads ready, and the upload is offered without AITHER.
  it('says before an upload that a ban on one of two sites stops both, and uploads to the other without it', async () => {
    const path = emptyRelease('Banned.Group.2021.1080p.WEB-DL-BADGRP');
    const seen = [];
    const entry = (tracker, over = {}) => ({
      Tracker: tracker, Status: 'ready', Message: '', Banned: false, BannedReason: '', BannedCheckError: '', ReleaseName: 'Banned Group 2021 1080p WEB-DL-BADGRP',
      UploadReleaseName: '', ReleaseNameChanged: false, ReleaseNameChangeReason: '', DescriptionGroup: '', Description: '', Endpoint: '', Payload: { name: 'Banned Group 2021' },
      Files: null, DebugSections: null, Questionnaire: null, ImageHost: { Status: '', SelectedHost: '', AllowedHosts: null, Warnings: null, Reuploaded: false, Message: '' }, ...over,
    });
    const stopsBoth = 'AITHER bans the group that made this release, and a banned group stops the upload to every tracker chosen: LDU would get nothing either. Without AITHER the upload goes to LDU.';
    const steps = fakeSteps();
    // The program's answer of the dry run for the trackers asked: the ban stops both, LDU alone is ready.
    const dryRunFor = (trackers) =>
      trackers.includes('AITHER') ? ['failed', 'AITHER bans the release group, so nothing would be uploaded as chosen; without it, ready: LDU'] : ['done', 'Ready: LDU'];
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'AITHER LDU');
        await previewMetadata(page);
        const dryRun = async () => {
          await page.getByTestId('step-dryrun').click();
          await page.getByTestId('dryrun-run').click();
          await page.locator('[data-testid="dryrun-tracker"][data-tracker="LDU"]').waitFor();
        };
        await dryRun();
        const heading = (t) => page.locator(`[data-testid="dryrun-tracker"][data-tracker="${t}"]`).getByTestId('dryrun-heading').innerText();
        assert.equal(await heading('AITHER'), 'Not ready: it bans the group that made this release');
        assert.equal(await heading('LDU'), 'Not uploaded as chosen: AITHER stops the whole upload');
        assert.deepEqual(await page.getByTestId('dryrun-tracker').evaluateAll((els) => els.map((e) => e.dataset.ready)), ['false', 'false']);
        assert.equal((await page.getByTestId('dryrun-ban-stops-all').locator('p').innerText()).trim(), stopsBoth);
        await page.locator('[data-testid="step-status-dryrun"][data-state="failed"]').waitFor();
        assert.match(await page.getByTestId('step-status-dryrun').innerText(), /AITHER bans the release group, so nothing would be uploaded as chosen; without it, ready: LDU/);
        // The dry run's own offer: AITHER out of the selection. The step then speaks of LDU alone.
        await page.getByTestId('dryrun-leave-out').click();
        assert.equal(await page.getByTestId('release-trackers').inputValue(), 'LDU');
        await page.getByTestId('dryrun-ban-stops-all').waitFor({ state: 'detached' });
        await page.locator('[data-testid="step-status-dryrun"][data-state="done"]').filter({ hasText: 'Ready: LDU' }).waitFor();
        assert.deepEqual(await page.getByTestId('dryrun-tracker').evaluateAll((els) => els.map((e) => e.dataset.tracker)), ['LDU']);

        // Both chosen again: the step speaks of both again, and the confirmation asks one
        // question, the upload to LDU without AITHER, which its button sends.
        await page.getByTestId('release-trackers').fill('AITHER LDU');
        await page.locator('[data-testid="step-status-dryrun"][data-state="failed"]').filter({ hasText: 'AITHER bans the release group' }).waitFor();
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        const confirmation = page.getByTestId('upload-confirmation');
        assert.match(await confirmation.getByTestId('upload-warnings').innerText(), new RegExp(`^${stopsBoth.replace(/[.]/g, '\\.')}$`, 'm'));
        assert.match(await confirmation.innerText(), /to LDU without AITHER\? This cannot be undone\./);
        assert.equal((await confirmation.getByTestId('upload-confirm').innerText()).trim(), 'Upload to LDU without AITHER');
        assert.equal(await confirmation.getByRole('button').count(), 2);
        await confirmation.getByTestId('upload-confirm').click();
        await page.locator('[data-testid="upload-tracker"][data-tracker="LDU"][data-status="success"]').waitFor();
        // The choice stays as typed: AITHER goes with the upload as left out, and why.
        assert.equal(await page.getByTestId('release-trackers').inputValue(), 'AITHER LDU');
        assert.equal(await confirmation.count(), 0, 'asked a second time');
        const starts = seen.filter((c) => c.method === 'StartTrackerUpload');
        assert.deepEqual(starts.map((c) => c.args[3]), [['AITHER', 'LDU']]);
        assert.deepEqual(starts.map((c) => c.args[10]), [{ AITHER: 'AITHER bans the group that made this release' }]);
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Banned Group 2021 1080p WEB-DL-BADGRP')),
            FetchTrackerDryRun: (p, _o, _n, trackers) => {
              steps.set('dryrun', dryRunFor);
              return {
                SourcePath: p,
                Trackers: trackers.map((t) => (t === 'AITHER' ? entry(t, { Banned: true, BannedReason: 'badgrp is on the banned list' }) : entry(t))),
              };
            },
            StartTrackerUpload: () => 'e2e-ban-ldu',
            GetTrackerUploadSnapshot: (id) => ({
              jobID: id, status: 'completed', currentTask: '', currentMessage: '', currentPercent: 100, failedTrackers: null, uploadedCount: 1, error: '',
              trackers: [{ tracker: 'LDU', status: 'success', task: 'upload', message: 'uploaded', completedPieces: 0, totalPieces: 0, percent: 100, hashRateMiB: 0, uploadedCount: 1, canHandToClient: false }],
            }),
          },
          seen,
        )),
    );
  });

  // A reload on step 5 (Description): the release that was open opens again there, with its
  // trackers, and the preview the program still holds stands, under the ids it was made with:
  // the step's panel asks for the release under them.
  it('reopens the open release on its step after a reload', async () => {
    const path = emptyRelease('Reload.Kept.2021.1080p.WEB-DL-GRP');
    const name = 'Reload Kept 2021 1080p WEB-DL-GRP';
    const seen = [];
    const steps = fakeSteps();
    let previewed = false;
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'AITHER LDU');
        await page.getByTestId('release-ids').evaluate((el) => {
          el.open = true;
        });
        await page.getByTestId('id-override-TMDBID').fill('4242');
        await previewMetadata(page);
        previewed = true;
        await page.getByTestId('step-description').click();
        await page.getByTestId('desc-build').waitFor();
        const before = seen.length;
        await page.reload();
        await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
        assert.equal(await page.getByTestId('release-path').inputValue(), path);
        assert.equal(await page.getByTestId('release-trackers').inputValue(), 'AITHER LDU');
        assert.equal(await page.locator('[data-testid="step-description"][aria-selected="true"]').count(), 1);
        assert.equal(new URL(page.url()).hash, '#/release/description');
        await page.locator('[data-testid="step-metadata"][data-state="done"]').waitFor();
        await page.getByTestId('step-panel-description').getByTestId('desc-build').waitFor();
        assert.equal(await page.getByTestId('step-needs-open').count(), 0, 'the step asks for a release to be opened');
        assert.equal(await page.getByTestId('id-override-TMDBID').inputValue(), '4242');
        // Opening the step builds nothing; the build asked for goes under the ids kept.
        assert.equal(seen.slice(before).filter((c) => c.method === 'FetchDescriptionBuilder').length, 0, 'opening the description step built it');
        await page.getByTestId('step-panel-description').getByTestId('desc-build').click();
        await waitFor('the build', async () => seen.slice(before).some((c) => c.method === 'FetchDescriptionBuilder'), UI_TIMEOUT_MS, 100);
        const builds = seen.slice(before).filter((c) => c.method === 'FetchDescriptionBuilder');
        assert.ok(builds.length > 0, 'the description step asked for nothing after the reload');
        for (const c of builds) assert.deepEqual([c.args[0], c.args[1]?.TMDBID, c.args[3]], [path, 4242, ['AITHER', 'LDU']]);
        await page.getByTestId('step-upload').click();
        await page.getByTestId('step-panel-upload').getByTestId('upload-run').waitFor();
        // A new tab has none open.
        const other = await page.context().newPage();
        try {
          await other.goto(page.url());
          await other.getByTestId('step-needs-open').waitFor();
          assert.equal(await other.getByTestId('release-path').inputValue(), '');
        } finally {
          await other.close();
        }
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, name)),
            // What the program holds of the release once it was previewed.
            GetCachedMetadataPreview: (p) => (previewed ? { Preview: metadataPreview(p, name), ExternalIDOverrides: { TMDBID: 4242 } } : new CallError('no cached metadata preview')),
            FetchDescriptionBuilder: () => ({ Groups: [] }),
          },
          seen,
        )),
    );
  });

  // The built description wins back through the page's own question: Escape at once answers no
  // and gives the focus back to the button; yes drops the user's text.
  it('asks before the built description replaces the user’s own, in the page and not the browser', async () => {
    const path = emptyRelease('Own.Words.2021.1080p.WEB-DL-GRP');
    const seen = [];
    const steps = fakeSteps();
    const group = { GroupKey: 'unit3d', Trackers: ['AITHER'], Description: '[b]mine[/b]', RawDescription: '[b]mine[/b]', DescriptionHTML: '<b>mine</b>', RawDescriptionHTML: '<b>mine</b>', HasOverride: true, ImageHost: null };
    await withPage(
      '#/release',
      async (page, { errors }) => {
        const native = [];
        page.on('dialog', (d) => {
          native.push(d.message());
          void d.dismiss();
        });
        await openRelease(page, path, 'AITHER');
        await previewMetadata(page);
        await page.getByTestId('step-description').click();
        await page.getByTestId('desc-build').click();
        const use = page.getByTestId('desc-use-built');
        await use.click();
        await page.getByTestId('confirm-dialog').waitFor();
        await page.keyboard.press('Escape');
        await page.getByTestId('confirm-dialog').waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.activeElement?.dataset.testid === 'desc-use-built');
        assert.equal(seen.filter((c) => c.method === 'SaveDescriptionOverride').length, 0);
        await use.click();
        assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'confirm-no');
        await page.getByTestId('confirm-yes').click();
        await page.getByTestId('desc-use-built').waitFor({ state: 'detached' });
        assert.deepEqual(seen.filter((c) => c.method === 'SaveDescriptionOverride').map((c) => c.args[2]), ['']);
        assert.deepEqual(native, []);
        assert.deepEqual(errors, []);
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Own Words 2021 1080p WEB-DL-GRP')),
            FetchDescriptionBuilder: () => ({ Groups: [group] }),
            SaveDescriptionOverride: () => ({ ...group, HasOverride: false, Description: '[b]built[/b]', RawDescription: '[b]built[/b]' }),
          },
          seen,
        )),
    );
  });

  // Enter, twice, on the Upload button: the first opens the confirmation on "Not now", the
  // second answers it. Nothing is uploaded; nor by Enter on a deletion's question.
  it('uploads nothing on Enter at the confirmation, whose focus starts on the button that does nothing', async () => {
    const path = emptyRelease('Enter.Twice.2021.1080p.WEB-DL-GRP');
    const seen = [];
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU');
        await previewMetadata(page);
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').focus();
        await page.keyboard.press('Enter');
        const confirmation = page.getByTestId('upload-confirmation');
        await confirmation.waitFor();
        assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'upload-confirm-cancel');
        await page.keyboard.press('Enter');
        await confirmation.waitFor({ state: 'detached' });
        assert.equal(seen.filter((c) => c.method === 'StartTrackerUpload').length, 0, 'Enter twice uploaded');

        // The same dialog asks before a deletion: Enter keeps the history.
        await page.getByTestId('nav-history').click();
        const row = page.getByRole('row').filter({ hasText: 'Enter.Twice' });
        await row.getByRole('button', { name: 'Delete' }).click();
        await page.getByTestId('confirm-dialog').waitFor();
        assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'confirm-no');
        await page.keyboard.press('Enter');
        await page.getByTestId('confirm-dialog').waitFor({ state: 'detached' });
        assert.equal(seen.filter((c) => c.method === 'DeleteHistoryRelease').length, 0, 'Enter deleted the history');
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Enter Twice 2021 1080p WEB-DL-GRP')),
            ListHistory: () => [{ SourcePath: path, ReleaseTitle: 'Enter.Twice', ReleaseSource: 'WEB-DL', ReleaseResolution: '1080p', MetadataUpdatedAt: '', LatestUploadStatus: '', LatestUploadAt: '', RuleFailureCount: 0, RuleWarningCount: 0 }],
            StartTrackerUpload: () => 'e2e-never',
            DeleteHistoryRelease: () => null,
          },
          seen,
        )),
    );
  });

  it('follows a duplicate check to its end when no event arrives, and ends it on Cancel', async () => {
    const path = emptyRelease('Quiet.Check.2021.1080p.WEB-DL-GRP');
    let reads = 0;
    let canceled = false;
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU AITHER');
        await checkDupes(page);
        assert.ok(reads >= 3, `the snapshot was read ${reads} times`);
        assert.deepEqual(await page.getByTestId('dupe-tracker').evaluateAll((rows) => rows.map((r) => r.dataset.outcome)), ['clear', 'clear']);
        // A check that would run for good ends when canceled, though no event says so.
        await page.getByTestId('dupes-run').click();
        await page.getByTestId('dupes-cancel').click();
        await page.locator('[data-testid="step-status-dupes"][data-state="failed"]').waitFor();
        assert.ok(canceled, 'the check was not canceled');
      },
      undefined,
      async (page) => {
        await dropEvents(page);
        await answerSteps(page, steps);
        let job = 0;
        await answerCalls(page, {
          StartDupeCheck: () => `e2e-quiet-${++job}`,
          GetDupeCheckSnapshot: (id) => {
            if (id === 'e2e-quiet-1') {
              reads += 1;
              const rows = reads < 3 ? [dupeRow('BLU', 'running'), dupeRow('AITHER', 'running')] : [dupeRow('BLU', 'completed'), dupeRow('AITHER', 'completed')];
              return checked(steps, dupeJob(id, reads < 3 ? 'running' : 'completed', rows));
            }
            return checked(steps, dupeJob(id, canceled ? 'canceled' : 'running', [dupeRow('BLU', canceled ? 'canceled' : 'running'), dupeRow('AITHER', 'running')]));
          },
          CancelDupeCheck: () => {
            canceled = true;
            return null;
          },
        });
      },
    );
  });

  it('offers to hand a taken torrent to the client again, never a second upload, and stacks the rows when narrow', async () => {
    const path = emptyRelease('Taken.Film.2021.1080p.WEB-DL-GRP');
    const seen = [];
    const steps = fakeSteps();
    const row = (tracker, status, more = {}) => ({
      tracker,
      status,
      task: 'client_injection',
      taskStatus: status === 'success' ? 'completed' : 'failed',
      message: '',
      completedPieces: 0,
      totalPieces: 0,
      percent: 100,
      hashRateMiB: 0,
      uploadedCount: status === 'failed' ? 0 : 1,
      canHandToClient: false,
      ...more,
    });
    const job = (status, blu) => ({
      jobID: 'e2e-taken',
      status,
      currentTask: '',
      currentMessage: '',
      currentPercent: 100,
      trackers: [blu, row('LST', 'failed', { task: 'upload', message: 'trackers: LST upload failed: http: status 500' })],
      failedTrackers: ['LST'],
      uploadedCount: 1,
      error: 'trackers: LST upload failed: http: status 500',
    });
    const refused = row('BLU', 'uploaded-with-warnings', {
      warning: 'the torrent client did not take it: qbittorrent: login failed',
      message: 'uploaded with warnings: the torrent client did not take it: qbittorrent: login failed',
      canHandToClient: true,
    });
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU LST');
        await previewMetadata(page);
        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        await page.getByTestId('upload-confirm').click();
        const blu = page.locator('[data-testid="upload-tracker"][data-tracker="BLU"]');
        await blu.and(page.locator('[data-status="uploaded-with-warnings"]')).waitFor();
        assert.match(await blu.getByTestId('upload-tracker-warning').innerText(), /^Uploaded with warnings: the torrent client did not take it: qbittorrent: login failed$/);
        // The retry is for the tracker that failed only.
        assert.equal((await page.getByTestId('upload-retry').innerText()).trim(), 'Retry LST');
        assert.notEqual(await page.getByTestId('step-status-upload').getAttribute('data-state'), 'done');

        // At phone width a row's cells stack instead of shrinking to a few letters.
        await page.setViewportSize({ width: 390, height: 844 });
        const cells = await blu.evaluate((tr) => ({ row: tr.getBoundingClientRect().width, cells: [...tr.children].map((c) => c.getBoundingClientRect().width) }));
        for (const w of cells.cells) assert.ok(w >= cells.row * 0.8, `a cell is ${w} px of a ${cells.row} px row`);
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
        await page.setViewportSize({ width: 1200, height: 820 });

        await blu.getByTestId('upload-hand-again').click();
        await blu.and(page.locator('[data-status="success"]')).waitFor();
        assert.match(await blu.getByTestId('upload-hand-again-answer').innerText(), /took it/);
        assert.deepEqual(
          seen.filter((c) => c.method !== 'FetchMetadata' && c.method !== 'GetTrackerUploadSnapshot').map((c) => [c.method, c.args.length === 2 ? c.args : c.args.slice(3, 4)]),
          [
            ['StartTrackerUpload', [['BLU', 'LST']]],
            ['HandTrackerUploadToClient', ['e2e-taken', 'BLU']],
          ],
        );
      },
      undefined,
      async (page) =>
        answerSteps(page, steps).then(() => answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Taken Film 2021 1080p WEB-DL-GRP')),
            StartTrackerUpload: () => 'e2e-taken',
            GetTrackerUploadSnapshot: () => job('completed_with_errors', refused),
            HandTrackerUploadToClient: () => job('completed_with_errors', row('BLU', 'success', { message: 'uploaded' })),
            RetryFailedTrackerUpload: () => 'e2e-never',
          },
          seen,
        )),
    );
  });

  it('opens a new release on its own first step', async () => {
    const first = emptyRelease('First.Film.2020.1080p.WEB-DL-GRP');
    const second = emptyRelease('Second.Film.2020.1080p.WEB-DL-GRP');
    await withPage('#/release', async (page) => {
      await openRelease(page, first, 'BLU');
      await page.getByTestId('step-upload').click();
      await page.getByTestId('release-path').fill(second);
      await page.getByTestId('release-open').click();
      await page.locator('[data-testid="step-open"][aria-selected="true"]').waitFor();
      assert.equal(await page.getByTestId('step-panel-upload').count(), 0);
    });
  });

  // Closed, it gives the focus back to the button that opened it, unless the user put it elsewhere.
  it('closes the folder browser with Escape wherever the focus is, the focus back where it was', async () => {
    await withPage('#/release', async (page) => {
      const browser = page.getByTestId('folder-browser');
      const focusOn = (id) => page.waitForFunction((want) => document.activeElement?.dataset.testid === want, id);
      await page.getByTestId('release-browse').click();
      await browser.waitFor();
      await page.getByTestId('release-path').focus();
      await page.keyboard.press('Escape');
      await browser.waitFor({ state: 'detached' });
      await focusOn('release-path');
      for (const [screen, opener] of [['release', 'release-browse'], ['settings', 'settings-import']]) {
        await page.getByTestId(`nav-${screen}`).click();
        await page.getByTestId(opener).click();
        await browser.waitFor();
        await page.keyboard.press('Escape');
        await browser.waitFor({ state: 'detached' });
        await focusOn(opener);
      }
    });
  });

  it('shows the settings loading, acting on nothing until they are in, and reads them once per screen', async () => {
    let reads = 0;
    let letThrough;
    const held = new Promise((resolve) => {
      letThrough = resolve;
    });
    await withPage(
      '#/settings',
      async (page) => {
        await page.getByTestId('settings-loading').waitFor();
        for (const id of ['settings-defaults', 'settings-revert', 'settings-save']) assert.equal(await page.getByTestId(id).isDisabled(), true, id);
        letThrough();
        await page.getByTestId('settings-loading').waitFor({ state: 'detached' });
        assert.equal(await page.getByTestId('settings-defaults').isEnabled(), true);
        const before = reads;
        for (let i = 0; i < 2; i++) {
          await page.getByTestId('nav-release').click();
          await page.getByTestId('release-steps').waitFor();
          await page.getByTestId('nav-about').click();
        }
        await page.getByTestId('nav-release').click();
        await page.getByTestId('release-steps').waitFor();
        assert.equal(reads, before, 'the settings were read again on showing the release screen');
      },
      undefined,
      (page) =>
        page.route('**/bridge/call/GetConfig', async (route) => {
          reads += 1;
          await held;
          await route.continue();
        }),
    );
  });

  it('keeps the previewed metadata over a save that changes nothing it reads, marks it for a new run over one that does, and says what the client answered', async () => {
    const path = emptyRelease('Saved.Settings.2021.1080p.WEB-DL-GRP');
    const doc = JSON.parse(await callMethod(app, 'GetConfig'));
    const [section, key] = findSetting(doc, /^input_?history_?limit$/i);
    const [predbSection, predbKey] = findSetting(doc, /^check_?predb$/i);
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU');
        await previewMetadata(page);
        await page.getByTestId('step-upload').click();
        assert.equal(await page.getByTestId('upload-run').isEnabled(), true);

        const save = async () => {
          await page.getByTestId('settings-save').click();
          await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor();
        };
        await page.getByTestId('nav-settings').click();
        await page.getByTestId(`settings-section-${section}`).locator('summary').click();
        const field = page.getByTestId(`setting-${section}-${key}`);
        await page.waitForFunction((el) => el.value.trim() !== '', await field.elementHandle());
        const was = await field.inputValue();
        // Changed and changed back: the save stores what was there.
        await field.fill(String(Number(was) + 1));
        await field.fill(was);
        await save();
        // The saved client settings are tried at once, and the answer is said beside them.
        const check = page.getByTestId('settings-client-check').locator('li[data-ok="false"]');
        await check.waitFor();
        assert.equal(await check.innerText(), 'qbittorrent: the client refused the login: wrong user name or password');
        await page.getByTestId('nav-release').click();
        assert.equal(await page.getByTestId('step-metadata').getAttribute('data-state'), 'done');
        assert.equal(await page.getByTestId('upload-run').isEnabled(), true);

        // A setting the metadata step does not read leaves its preview standing too.
        await page.getByTestId('nav-settings').click();
        await page.getByTestId(`settings-section-${section}`).locator('summary').click();
        await page.waitForFunction((el) => el.value.trim() !== '', await field.elementHandle());
        await field.fill(String(Number(await field.inputValue()) + 1));
        await save();
        await page.getByTestId('nav-release').click();
        assert.equal(await page.getByTestId('step-metadata').getAttribute('data-state'), 'done');

        // One it reads: the save drops the preview, and the release screen says to make it again.
        await saveSetting(page, predbSection, predbKey, (f) => f.click());
        await page.locator('[data-testid="step-metadata"][data-state="idle"]').waitFor();
        assert.match(await page.getByTestId('upload-blocked').innerText(), /Preview the metadata first/);
        assert.equal(await page.getByTestId('upload-run').isDisabled(), true);
      },
      undefined,
      async (page) => {
        await answerSteps(page, steps);
        await answerCalls(page, {
          FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Saved Settings 2021 1080p WEB-DL-GRP')),
          SaveConfig: (payload) => saved(steps, payload),
          CheckTorrentClientLogins: () => [{ client: 'qbittorrent', ok: false, message: 'the client refused the login: wrong user name or password' }],
        });
      },
    );
  });

  // The event stream has no replay: a save whose event is lost while the stream reconnects still
  // marks the steps, from the save's own answer. Only the steps that read what changed are.
  it('marks the steps that read what a save changed from its answer, when its event never arrives', async () => {
    const path = emptyRelease('Lost.Event.2021.1080p.WEB-DL-GRP');
    const doc = JSON.parse(await callMethod(app, 'GetConfig'));
    const [hostSection, hostKey] = findSetting(doc, /^(img_?)?host_?1$/i);
    const [predbSection, predbKey] = findSetting(doc, /^check_?predb$/i);
    const steps = fakeSteps();
    await withPage(
      '#/release',
      async (page) => {
        await openRelease(page, path, 'BLU');
        await previewMetadata(page);
        await checkDupes(page);

        // Another image host: the duplicate search does not read it, and stays done.
        await saveSetting(page, hostSection, hostKey, async (host) => {
          await page.getByTestId('settings-loading').waitFor({ state: 'detached' });
          const was = await host.inputValue();
          const other = (await host.locator('option').evaluateAll((os) => os.map((o) => o.value))).find((v) => v && v !== was);
          assert.ok(other, 'no other image host is offered');
          await host.selectOption(other);
        });
        assert.equal(await page.getByTestId('step-dupes').getAttribute('data-state'), 'done');
        assert.equal(await page.getByTestId('step-metadata').getAttribute('data-state'), 'done');

        // One the metadata step reads: both are to be run again, though no event came.
        await saveSetting(page, predbSection, predbKey, (f) => f.click());
        await page.locator('[data-testid="step-metadata"][data-state="idle"]').waitFor();
        await page.locator('[data-testid="step-dupes"][data-state="idle"]').waitFor();
        await page.getByTestId('step-upload').click();
        assert.match(await page.getByTestId('upload-blocked').innerText(), /Preview the metadata first/);
      },
      undefined,
      async (page) => {
        await dropEvents(page);
        await answerSteps(page, steps);
        await answerCalls(
          page,
          {
            FetchMetadata: (p) => madePreview(steps, metadataPreview(p, 'Lost Event 2021 1080p WEB-DL-GRP')),
            SaveConfig: (payload) => saved(steps, payload),
            StartDupeCheck: () => 'e2e-lost-event',
            GetDupeCheckSnapshot: (id) => checked(steps, dupeJob(id, 'completed', [dupeRow('BLU', 'completed')])),
            CheckTorrentClientLogins: () => [],
          },
        );
      },
    );
  });

  it('lists no tracker account as set up on a fresh start', async () => {
    await withPage('#/accounts', async (page) => {
      // Every tracker's status is in ("…" stands for one still asked for).
      await page.waitForFunction(() => {
        const summaries = [...document.querySelectorAll('details.account > summary')];
        return summaries.length > 10 && summaries.every((s) => !s.textContent.trim().endsWith('…'));
      });
      await page.getByTestId('accounts-others').waitFor();
      assert.equal(await page.getByTestId('accounts-loading').count(), 0);
      assert.deepEqual(await page.getByTestId('accounts-configured').locator('details.account').allInnerTexts(), []);
    });
  });

  // A login that takes a user name and password says where they are set, and leads there.
  it('says where a login takes its user name and password from, and opens those fields in Settings', async () => {
    await withPage('#/accounts', async (page) => {
      await page.getByTestId('accounts-others').locator('summary').first().click();
      await page.getByTestId('accounts-filter').fill('THR');
      const account = page.locator('details.account').filter({ hasText: 'THR' });
      await account.locator('summary').click();
      await account.getByTestId('account-login-fields-THR').waitFor();
      await account.getByRole('button', { name: 'Log in' }).click();
      const said = account.getByTestId('account-message-THR');
      await said.filter({ hasText: 'No user name and password are set for THR' }).waitFor();
      await said.getByTestId('account-message-THR-setting').click();
      // The fields are offered though the settings hold none yet, the user name focused.
      const user = page.getByTestId('setting-Trackers-Trackers-THR-Username');
      await user.waitFor();
      await page.getByTestId('setting-Trackers-Trackers-THR-Password').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'setting-Trackers-Trackers-THR-Username');
    });
  });

  it('labels settings in words and offers the known image hosts', async () => {
    await withPage('#/settings', async (page) => {
      await page.getByTestId('settings-section-Metadata').locator('summary').first().click();
      await page.getByText('Ask UNIT3D trackers first', { exact: false }).waitFor();
      await page.getByTestId('settings-section-ImageHosting').locator('summary').first().click();
      const host = page.getByTestId('setting-ImageHosting-Host1');
      assert.equal(await host.evaluate((el) => el.tagName), 'SELECT');
      assert.ok((await host.locator('option').count()) > 2, 'no known hosts offered');
    });
  });

  it('delivers a new log line on the live log stream', async () => {
    const startedOn = (page) => page.waitForResponse((r) => r.url().endsWith('/bridge/call/StartLogStream'));
    await withPage('#/log', async (page, { errors, prepared: started }) => {
      await page.getByRole('heading', { name: 'Log', level: 2 }).waitFor();
      const answer = await (await started).json();
      assert.equal(answer.error, undefined, `StartLogStream failed: ${answer.error}`);
      assert.match(answer.result, /^\d+(-[0-9a-f]+)?$/);

      // No log file is kept by default: the screen says so, and where it would be written.
      await page.getByTestId('log-file-unkept').waitFor();
      assert.match(await page.getByTestId('log-file').innerText(), /^No log file is kept: .* to have it written to \/.*\/logs\/pomex\.log\.$/);
      assert.equal(await page.getByTestId('log-file').locator('code').count(), 0);

      // Lines logged after the stream started can reach the page only over the stream: the
      // recent entries were fetched before it was opened.
      const view = page.getByRole('log');
      let seen = false;
      for (let i = 0; i < LOG_ATTEMPTS && !seen; i++) {
        const marker = `/e2e/live-log-marker-${process.pid}-${Date.now()}-${i}`;
        await callMethod(app, 'DeleteHistoryRelease', marker);
        seen = await view
          .getByText(marker)
          .waitFor({ timeout: LOG_ATTEMPT_WAIT_MS })
          .then(() => true, () => false);
      }
      assert.ok(seen, 'no log line arrived on the live stream');
      assert.deepEqual(errors, []);
    }, startedOn);
  });

  it('refuses requests that do not carry the token', async () => {
    const wrong = 'f'.repeat(app.token.length);
    const attempts = [
      ['GET', '/', {}],
      ['GET', '/index.html', {}],
      ['GET', '/bridge/info', {}],
      ['GET', '/bridge/events', {}],
      ['POST', '/bridge/call/GetConfig', {}],
      ['POST', '/bridge/call/GetRecentLogs', { 'X-Pomex-Token': wrong }],
      ['GET', `/?token=${wrong}`, {}],
      ['GET', '/', { Cookie: `pomex_token_${app.port}=${wrong}` }],
      // The cookie name of earlier versions, which every program on 127.0.0.1 shared.
      ['GET', '/', { Cookie: `pomex_token=${app.token}` }],
      // The address's token opens the page only, not methods, events or other files.
      ['POST', `/bridge/call/GetConfig?token=${app.token}`, { 'Content-Type': 'application/json' }],
      ['GET', `/bridge/events?token=${app.token}`, {}],
      ['GET', `/bridge/info?token=${app.token}`, {}],
      ['GET', `/favicon.ico?token=${app.token}`, {}],
    ];
    for (const [method, path, headers] of attempts) {
      const res = await fetch(app.origin + path, { method, headers, body: method === 'POST' ? '[]' : undefined });
      const text = await res.text();
      assert.equal(res.status, 403, `${method} ${path} answered ${res.status}`);
      assert.ok(!text.includes('"result"') && !text.includes('<html'), `${method} ${path} leaked: ${text.slice(0, 200)}`);
      assert.equal(res.headers.get('set-cookie'), null, `${method} ${path} set a cookie`);
    }
    // The same requests with the token pass, so the refusals above are the token's doing.
    const ok = await fetch(`${app.origin}/bridge/info`, { headers: { 'X-Pomex-Token': app.token } });
    assert.equal(ok.status, 200);
    assert.deepEqual(await ok.json(), { mode: 'browser' });
  });

  it('takes calls as JSON only', async () => {
    const post = (type, body) => {
      const headers = { 'X-Pomex-Token': app.token };
      if (type) headers['Content-Type'] = type;
      return fetch(`${app.origin}/bridge/call/GetLogPath`, { method: 'POST', headers, body });
    };
    // A form a page elsewhere could send without asking first, larger than a form reader takes.
    const form = await post('application/x-www-form-urlencoded', `a=${'b'.repeat(20_000)}`);
    assert.equal(form.status, 415);
    assert.match((await form.json()).error, /^arguments of GetLogPath must be sent as application\/json/);
    const json = await post('application/json; charset=utf-8', '[]');
    assert.equal(json.status, 200);
    assert.equal(typeof (await json.json()).result, 'string');
  });

  it('saves a settings change that survives a restart', async () => {
    const before = JSON.parse(await callMethod(app, 'GetConfig'));
    const [section, key] = findSetting(before, /^input_?history_?limit$/i);
    const wanted = Number(before[section][key]) + 17;

    // The section opens on its summary; the field is a form input named by section and key.
    const field = (page) => page.getByTestId(`setting-${section}-${key}`);
    await withPage('#/settings', async (page, { errors }) => {
      await page.getByTestId(`settings-section-${section}`).locator('summary').click();
      // Edit only once the loaded settings are in the field, or the load would overwrite the edit.
      await page.waitForFunction((el) => el.value.trim() !== '', await field(page).elementHandle());
      assert.equal(Number(await field(page).inputValue()), Number(before[section][key]));
      await field(page).fill(String(wanted));
      await page.getByTestId('settings-save').click();
      const saved = page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' });
      await saved.or(page.getByRole('alert')).first().waitFor();
      assert.ok(await saved.isVisible(), `the save failed: ${await page.getByRole('alert').allTextContents()}`);
      assert.deepEqual(errors, []);
    });

    await restart();

    await withPage('#/settings', async (page) => {
      await page.getByTestId(`settings-section-${section}`).locator('summary').click();
      await page.waitForFunction((el) => el.value.trim() !== '', await field(page).elementHandle());
      assert.equal(Number(await field(page).inputValue()), wanted);
    });
    const afterRestart = JSON.parse(await callMethod(app, 'GetConfig'));
    assert.equal(afterRestart[section][key], wanted);
  });

  // The banner above every screen follows the settings each import leaves: one that empties the
  // torrent clients says no client gets the uploads, and taking the kept settings back ends it.
  it('says no torrent client is set up after an import that empties it, until one is back', async () => {
    const home = sandbox.home;
    writeFileSync(join(home, 'no-client.yaml'), ['main_settings:', '  input_history_limit: 9', ''].join('\n'));
    const before = JSON.parse(await callMethod(app, 'GetConfig'));
    await withPage('#/settings', async (page, { errors }) => {
      const chooser = page.getByTestId('folder-browser');
      const notice = page.getByTestId('settings-notice');
      const banner = page.getByTestId('readiness-banner');
      const ask = page.getByTestId('settings-confirm');
      await page.getByTestId('settings-loading').waitFor({ state: 'detached' });
      assert.equal(await banner.count(), 0, 'a banner before the import');

      await page.getByTestId('settings-import').click();
      await chooser.getByRole('button', { name: `📁 ${home}`, exact: true }).click();
      await chooser.getByRole('button', { name: 'no-client.yaml', exact: true }).click();
      await ask.filter({ hasText: 'torrent_clients.qbittorrent' }).waitFor();
      await page.getByTestId('settings-confirm-yes').click();
      await notice.filter({ hasText: 'imported config from no-client.yaml' }).waitFor();
      const backup = /kept in (\S+config-before-import-\S+\.yaml);/.exec(await notice.innerText())?.[1];
      assert.ok(backup, await notice.innerText());
      await banner.waitFor();
      assert.match(await banner.innerText(), /No torrent client is set up/);
      assert.equal(await page.getByTestId('core-banner').count(), 0);

      // It stands over the release screen too, and takes the user to the clients.
      await page.getByTestId('nav-release').click();
      await banner.waitFor();
      await page.getByTestId('readiness-banner-fix').click();
      await page.getByTestId('settings-section-TorrentClients').waitFor();
      assert.match(await page.evaluate(() => location.hash), /^#\/settings\/torrent_clients/);

      // The kept settings come back through the chooser, and the banner goes.
      await page.getByTestId('settings-loading').waitFor({ state: 'detached' });
      await page.getByTestId('settings-import').click();
      await chooser.getByRole('button', { name: '📁 /', exact: true }).click();
      for (const part of dirname(backup).split('/').filter(Boolean)) {
        await chooser.getByRole('button', { name: `📁 ${part}`, exact: true }).click();
      }
      await chooser.getByRole('button', { name: basename(backup), exact: true }).click();
      await notice.filter({ hasText: `imported config from ${basename(backup)}` }).waitFor();
      await banner.waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
    });
    const restored = JSON.parse(await callMethod(app, 'GetConfig'));
    assert.deepEqual(Object.keys(restored.TorrentClients ?? {}), Object.keys(before.TorrentClients ?? {}));
  });

  // Without a display, Import… and Export… go through the program's own chooser, with the rules
  // of the window: the export's name and mode, sealed secrets, a question before replacing a
  // file or clearing a client, and the settings before an import kept where Import… finds them.
  it('imports and exports the settings through the in-app chooser', async () => {
    const home = sandbox.home;
    const seededPass = 'e2e-not-a-secret';
    const broken = join(home, 'broken.yaml');
    writeFileSync(broken, 'main_settings:\n  tmdb_api: "zqcanary7718\n  screens: [1, 2\n: : :\n');
    // Another client than the seeded one: the runtime is built only over settings that name one.
    writeFileSync(join(home, 'other-client.yaml'), [...UNREACHABLE_CLIENT_LINES.map((l) => l.replace('qbittorrent:', 'spare:')), 'main_settings:', '  tmdb_api: only-this', ''].join('\n'));
    const before = JSON.parse(await callMethod(app, 'GetConfig'));
    assert.ok(Object.keys(before.TorrentClients ?? {}).length > 0, 'the seed names a torrent client');

    await withPage('#/settings', async (page, { errors }) => {
      const chooser = page.getByTestId('folder-browser');
      // The chooser opens on the roots of the machine; the home folder is one of them.
      const intoHome = async () => {
        await chooser.getByRole('button', { name: `📁 ${home}`, exact: true }).click();
        await chooser.locator('code', { hasText: home }).waitFor();
      };
      const notice = page.getByTestId('settings-notice');
      await page.getByTestId('settings-loading').waitFor({ state: 'detached' });

      assert.equal(await page.getByTestId('settings-export').isEnabled(), true);
      await page.getByTestId('settings-export').click();
      await intoHome();
      assert.equal(await page.getByTestId('folder-browser-name').inputValue(), 'config-export.yaml');
      await page.getByTestId('folder-browser-save').click();
      await notice.filter({ hasText: `Exported to ${home}/config-export.yaml` }).waitFor();
      const exported = join(home, 'config-export.yaml');
      assert.equal(statSync(exported).mode & 0o777, 0o600);
      assert.ok(!readFileSync(exported, 'utf8').includes(seededPass), 'the export holds a secret in the clear');

      // The same name again: the file is replaced only once that is agreed to.
      await page.getByTestId('settings-export').click();
      await intoHome();
      await chooser.getByRole('button', { name: 'config-export.yaml', exact: true }).waitFor();
      await page.getByTestId('folder-browser-name').fill('config-export');
      await page.getByTestId('folder-browser-save').click();
      await page.getByTestId('settings-confirm').filter({ hasText: `${exported} exists already.` }).waitFor();
      await page.getByTestId('settings-confirm-yes').click();
      await notice.filter({ hasText: `Exported to ${exported}` }).waitFor();

      // A broken file is refused by its name and place, never its text.
      await page.getByTestId('settings-import').click();
      await intoHome();
      await chooser.getByRole('button', { name: 'broken.yaml', exact: true }).click();
      const error = page.getByTestId('settings-error');
      await error.waitFor();
      // The place stands in the chain behind the headline.
      const said = await error.textContent();
      assert.match(said, /broken\.yaml: yaml: line 5, column 1: found unexpected end of stream/);
      assert.ok(!said.includes('zqcanary7718'), said);
      // The export's green notice does not stand beside the failure that came after it.
      assert.equal(await notice.count(), 0, 'the export notice still stands');

      // A file that names no client asks first, naming what it clears.
      await page.getByTestId('settings-import').click();
      await intoHome();
      await chooser.getByRole('button', { name: 'other-client.yaml', exact: true }).click();
      const ask = page.getByTestId('settings-confirm');
      await ask.filter({ hasText: 'torrent_clients.qbittorrent' }).waitFor();
      // The safe answer is the highlighted one, and it has the focus.
      await page.waitForFunction(() => document.activeElement?.dataset.testid === 'settings-confirm-no');
      assert.deepEqual(
        await ask.locator('button').evaluateAll((bs) => bs.map((b) => [b.dataset.testid, b.classList.contains('primary')])),
        [['settings-confirm-yes', false], ['settings-confirm-no', true]],
      );
      await page.getByTestId('settings-confirm-yes').click();
      await notice.filter({ hasText: 'imported config from other-client.yaml' }).waitFor();
      const told = await notice.innerText();
      assert.match(told, /Cleared, as the file does not name them: torrent_clients\.qbittorrent/);
      const backup = /kept in (\S+config-before-import-\S+\.yaml);/.exec(told)?.[1];
      assert.ok(backup, told);
      assert.equal(statSync(backup).mode & 0o777, 0o600);
      assert.deepEqual(errors, []);

      const after = JSON.parse(await callMethod(app, 'GetConfig'));
      assert.deepEqual(Object.keys(after.TorrentClients ?? {}), ['spare']);

      // The kept settings come back through the chooser, from the data folder.
      await page.getByTestId('settings-import').click();
      await chooser.getByRole('button', { name: '📁 /', exact: true }).click();
      for (const part of dirname(backup).split('/').filter(Boolean)) {
        await chooser.getByRole('button', { name: `📁 ${part}`, exact: true }).click();
      }
      await chooser.getByRole('button', { name: basename(backup), exact: true }).click();
      // Going back clears the client the other file brought.
      await ask.filter({ hasText: 'torrent_clients.spare' }).waitFor();
      await page.getByTestId('settings-confirm-yes').click();
      await notice.filter({ hasText: `imported config from ${basename(backup)}` }).waitFor();
    });
    const restored = JSON.parse(await callMethod(app, 'GetConfig'));
    assert.deepEqual(Object.keys(restored.TorrentClients ?? {}), Object.keys(before.TorrentClients ?? {}));
  });

  it('ends cleanly on SIGINT and stops serving', async () => {
    const { origin, token } = app;
    const ended = await app.stop('SIGINT');
    assert.deepEqual(ended, { code: 0, signal: null }, `pomex did not end cleanly on SIGINT\n${app.output()}`);
    await assert.rejects(fetch(`${origin}/bridge/info`, { headers: { 'X-Pomex-Token': token } }));
  });
});
