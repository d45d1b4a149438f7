// An open page finds its program again, and no tab or browser is left deaf, through the real
// program in browser mode: restarted over the same data root the program serves at the address it
// kept there (its key in a private file and nowhere else), and the open page comes back unreloaded
// with the release's steps as they were; two tabs share one stream, and while the leading tab's
// script stands still (a debugger pause) the other takes the stream over and hears a preview made
// meanwhile, the woken tab letting its stream go; six browsers on one release each keep a stream
// of their own that never ends, and all hear a preview; started again under a key the page does
// not hold, the page says to open the address pomex printed; started again while another program
// holds its port, it serves elsewhere under a new key. Every outside service is a fake on
// 127.0.0.1 (fakes.mjs).
//
//   node reconnect.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe } from 'node:test';
import { DATA_FOLDER, UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import {
  RELEASE_RUN,
  openReleaseIn,
  openStep,
  programAndOutput,
  releaseRunSettings,
  startReleaseRun,
  stepRunner,
  stepSettled,
  stopReleaseRun,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
// How long the leading tab's script stands still at least; it stands still until the other tab
// has heard the preview made meanwhile.
const PAUSE_MS = 10_000;
// Separate browsers (contexts: cookies, locks and channels of their own) on one release.
const BROWSERS = 6;
// Each browser's stream is watched this long: none may end in it.
const STREAM_WATCH_MS = 60_000;
const TRACKER = 'AITHER';
const KEPT_FILE = 'browser-address.json';
const KEPT_FILE_MODE = 0o600;
const NOT_RUNNING = 'pomex is not running: start it again';
const ADDRESS_LOST = 'pomex was started again with a new address: open the address it printed';
const { bin, outputDir } = programAndOutput('reconnect.e2e.mjs', 'reconnect');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

const settingsYaml = releaseRunSettings(TRACKER, [], 1);

/** Counts, per page, the event streams it opens, holds open, and sees break. */
function countStreams() {
  const Real = window.EventSource;
  window.pomexStreams = { opened: 0, open: 0, broke: 0 };
  window.EventSource = class extends Real {
    constructor(...args) {
      super(...args);
      window.pomexStreams.opened += 1;
      window.pomexStreams.open += 1;
      this.addEventListener('error', () => {
        window.pomexStreams.broke += 1;
      });
    }
    close() {
      if (this.readyState !== 2) window.pomexStreams.open -= 1;
      super.close();
    }
  };
}

describe('an open page finds its program, and every tab hears it', () => {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  let app = null;
  let browser = null;
  let page = null;
  let releasePath = '';
  const pageErrors = [];
  const dataDir = join(sandbox.config, DATA_FOLDER);
  const keptFile = join(dataDir, KEPT_FILE);

  const step = stepRunner(outputDir, fakes, () => ({ page, app }));
  const stateIn = (p, id) => p.getByTestId(`step-${id}`).getAttribute('data-state');
  const settled = (p, id) => stepSettled(p, id, JOB_TIMEOUT_MS);
  /** The steps of the release as the step list shows them: id and state. */
  const stepList = (p) =>
    p.getByTestId('release-steps').getByRole('tab').evaluateAll((tabs) => tabs.map((t) => `${t.dataset.testid}=${t.dataset.state}`));

  async function newContext() {
    const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    await context.addInitScript(countStreams);
    return context;
  }

  async function newPage(context) {
    const p = await context.newPage();
    p.on('pageerror', (err) => pageErrors.push(String(err)));
    await p.goto(app.address);
    return p;
  }

  const openRelease = (p) => openReleaseIn(p, releasePath, TRACKER, JOB_TIMEOUT_MS);

  /** Previews the release's metadata in this page with these ids; answers when it has ended. */
  async function preview(p, tmdb, imdb) {
    await p.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await p.getByTestId('id-override-TMDBID').fill(String(tmdb));
    await p.getByTestId('id-override-IMDBID').fill(imdb);
    const panel = await openStep(p, 'metadata');
    await panel.getByTestId('metadata-run').click();
    return settled(p, 'metadata');
  }

  /** Waits until every page reads the metadata step as `want`, within limitMs of now. */
  async function allRead(pages, want, limitMs, what) {
    const from = Date.now();
    const reads = () => Promise.all(pages.map((p) => stateIn(p, 'metadata')));
    await waitFor(what, async () => (await reads()).every((s) => s === want), limitMs, 50).catch(async (err) => {
      err.message += ` (after ${Date.now() - from} ms: ${(await reads()).join(' ')})`;
      throw err;
    });
  }

  const streamsOf = (p) => p.evaluate(() => window.pomexStreams);

  async function restart(extraBefore) {
    await app.stop();
    await page.getByTestId('program-down').waitFor({ timeout: UI_TIMEOUT_MS });
    extraBefore?.();
    app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    run.app = app;
  }

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    mkdirSync(outputDir, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
    fakes.catchAll = await startCatchAllFake();
    ({ releasePath, app } = await startReleaseRun(run, bin, sandbox, fakes, settingsYaml));
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
    page = await newPage(await newContext());
  });

  after(() => stopReleaseRun({ ...run, browser }, fakes, sandbox));

  step('restarted under the open page, the program serves at the same address and the page finds it again, its steps as before', async () => {
    await openRelease(page);
    assert.equal(await preview(page, FILM.tmdbId, FILM.imdbText), 'done');
    // The key opened the page and is a cookie now: the address bar holds none.
    assert.equal(new URL(page.url()).searchParams.has('token'), false, page.url());
    const before = await stepList(page);
    const { origin, token } = app;
    await page.evaluate(() => {
      window.pomexNotReloaded = true;
    });

    await restart();
    assert.equal(app.origin, origin, 'the program serves at another address');
    assert.equal(app.token, token, 'the program took another key');
    await waitFor('the page to find the program again', async () => (await page.getByTestId('program-down').count()) === 0, UI_TIMEOUT_MS, 100);
    // The page reads the steps again: they read as a page opened now reads them.
    let now = await stepList(page);
    const fresh = await newPage(page.context());
    try {
      await openRelease(fresh);
      await waitFor('a page opened now to read the steps', async () => !(await stepList(fresh)).some((s) => s.endsWith('=running')), UI_TIMEOUT_MS, 100);
      // The page opened now reads its steps twice (the release's stored inputs come back to it
      // after its first read): both pages are read again until they agree.
      let want = [];
      await waitFor('the page to read the steps again', async () => {
        want = await stepList(fresh);
        return (now = await stepList(page)).join(' ') === want.join(' ');
      }, UI_TIMEOUT_MS, 100).catch((err) => {
        err.message += ` (the page: ${now.join(' ')}; a page opened now: ${want.join(' ')}; before the restart: ${before.join(' ')})`;
        throw err;
      });
    } finally {
      await fresh.close();
    }
    assert.equal(await page.evaluate(() => window.pomexNotReloaded), true, 'the page was loaded again');
    // What was done is still there, or says it is to be made again; nothing reads running.
    for (const [i, was] of before.entries()) {
      const [id, state] = now[i].split('=');
      assert.equal(id, was.split('=')[0]);
      if (was.endsWith('=done')) assert.ok(['done', 'stale'].includes(state), now[i]);
      assert.notEqual(state, 'running', now[i]);
    }

    // The key is kept in a file of the user's alone, and nowhere else in the data root.
    assert.equal(statSync(keptFile).mode & 0o777, KEPT_FILE_MODE);
    const holding = [];
    for (const f of readdirSync(dataDir, { recursive: true })) {
      const file = join(dataDir, String(f));
      if (file !== keptFile && statSync(file).isFile() && readFileSync(file).includes(token)) holding.push(String(f));
    }
    assert.deepEqual(holding, [], 'files of the data root that hold the key');
    assert.ok(!app.output().replace(app.address, '').includes(token), 'the program printed its key outside its address');
  });

  step('two tabs: while the leading tab stands still the other hears a preview made meanwhile, and the woken one lets its stream go', async () => {
    const context = page.context();
    const second = await newPage(context);
    await openRelease(second);
    // The first tab leads: it holds the one stream of this browser.
    assert.deepEqual([(await streamsOf(page)).open, (await streamsOf(second)).open], [1, 0]);
    // Since the restart the program holds no preview of the release.
    assert.notEqual(await stateIn(second, 'metadata'), 'done');
    const elsewhere = await newPage(await newContext());
    try {
      await openRelease(elsewhere);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Debugger.enable');
      const paused = new Promise((resolve) => cdp.once('Debugger.paused', resolve));
      await cdp.send('Debugger.pause');
      await paused;
      const pausedAt = Date.now();
      try {
        // Another browser previews the release again: the step reads done wherever it is open.
        assert.equal(await preview(elsewhere, FILM.tmdbId, FILM.imdbText), 'done');
        await allRead([second], 'done', UI_TIMEOUT_MS, 'the other tab to hear the preview');
        await new Promise((r) => setTimeout(r, Math.max(0, PAUSE_MS - (Date.now() - pausedAt))));
      } finally {
        await cdp.send('Debugger.resume');
        await cdp.detach();
      }
      // Woken, the first tab hears what it missed and lets its stream go: one stream again.
      await allRead([page], 'done', UI_TIMEOUT_MS, 'the woken tab to read the preview');
      await waitFor('one stream for the two tabs', async () => (await streamsOf(page)).open + (await streamsOf(second)).open === 1, UI_TIMEOUT_MS, 200);
    } finally {
      await elsewhere.context().close();
      await second.close();
    }
  });

  step('six browsers on one release all hear a preview, and no stream of theirs ends', async () => {
    const contexts = [];
    try {
      const pages = [];
      for (let i = 0; i < BROWSERS; i++) {
        contexts.push(await newContext());
        pages.push(await newPage(contexts[i]));
        await openRelease(pages[i]);
      }
      const watched = Date.now();
      const [maker, ...others] = pages;
      await allRead(pages, 'done', UI_TIMEOUT_MS, 'the preview made before');
      // Other ids, which the fakes do not know: the step built on the film's reads done nowhere.
      assert.notEqual(await preview(maker, FILM.tmdbId + 1, ''), 'done');
      const from = Date.now();
      await waitFor('every browser to hear the preview', async () => (await Promise.all(others.map((p) => stateIn(p, 'metadata')))).every((s) => s !== 'done'), UI_TIMEOUT_MS, 50).catch(async (err) => {
        err.message += ` (after ${Date.now() - from} ms: ${(await Promise.all(others.map((p) => stateIn(p, 'metadata')))).join(' ')})`;
        throw err;
      });
      await new Promise((r) => setTimeout(r, Math.max(0, STREAM_WATCH_MS - (Date.now() - watched))));
      const streams = await Promise.all(pages.map(streamsOf));
      assert.deepEqual(streams, pages.map(() => ({ opened: 1, open: 1, broke: 0 })), 'a stream was ended, refused or opened again');
      // Each still hears what happens now.
      assert.equal(await preview(maker, FILM.tmdbId, FILM.imdbText), 'done');
      await allRead(others, 'done', UI_TIMEOUT_MS, 'every browser to hear the second preview');
    } finally {
      for (const c of contexts) await c.close();
    }
  });

  step('started again under a key the page does not hold, the page says to open the address pomex printed', async () => {
    const { origin, token } = app;
    // A key that is not the page's: the address is the same, the page's cookie no longer opens it.
    await restart(() => {
      const kept = JSON.parse(readFileSync(keptFile, 'utf8'));
      writeFileSync(keptFile, JSON.stringify({ ...kept, token: 'f'.repeat(64) }), { mode: KEPT_FILE_MODE });
    });
    assert.equal(app.origin, origin);
    assert.notEqual(app.token, token);
    const headline = page.getByTestId('program-down-headline');
    await waitFor('the page to say where to go', async () => (await headline.count()) > 0 && (await headline.innerText()).trim() === ADDRESS_LOST, UI_TIMEOUT_MS, 200).catch(async (err) => {
      err.message += ` (the page says: ${await page.getByTestId('program-down').innerText().catch(() => 'nothing')})`;
      throw err;
    });
    // The address printed opens the program again: its calls go through.
    await page.goto(app.address);
    await openRelease(page);
    assert.equal(await page.getByTestId('program-down').count(), 0);
  });

  step('started again while another program holds its port, it serves elsewhere under a new key that the old one does not open', async () => {
    const { origin, token, port } = app;
    // Whatever listens at the old port now is handed the old key by a page that finds it there:
    // that key must open nothing at the new address. A TCP listen on an address binds at once.
    const squatter = createServer((socket) => socket.destroy());
    try {
      await restart(() => squatter.listen(port, '127.0.0.1'));
      assert.notEqual(app.origin, origin, 'the program served at a port another program holds');
      assert.notEqual(app.token, token, 'the key of the old address opens the new one');
      const info = (key) => fetch(`${app.origin}/bridge/info`, { headers: { 'X-Pomex-Token': key } }).then((r) => r.status);
      assert.equal(await info(app.token), 200);
      assert.notEqual(await info(token), 200, 'the old key opens the program at its new port');
      assert.equal(JSON.parse(readFileSync(keptFile, 'utf8')).token, app.token);
    } finally {
      squatter.close();
    }
    await page.goto(app.address);
    await openRelease(page);
    assert.equal(await page.getByTestId('program-down').count(), 0);
  });

  step('stopped for good, the page says so and what to do once it runs again', async () => {
    await app.stop();
    const down = page.getByTestId('program-down');
    await down.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.equal((await down.getByTestId('program-down-headline').innerText()).trim(), NOT_RUNNING);
    assert.match(await down.getByTestId('program-down-hint').innerText(), /open that one/);
    assert.deepEqual(pageErrors, []);
  });
});
