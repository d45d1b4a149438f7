// How soon what one page does reaches the others, through the optimised program in browser mode:
// a preview made in the sixth of six tabs (one browser, one shared stream) until the first tab
// reads it; a preview made in one of six browsers (a stream each) until all the others read it;
// and a program started again under the open page until the page finds it. The browser suites
// wait for these with deadlines only a hang reaches; this measures them. Every outside service is
// a fake on 127.0.0.1, as in the browser suites.
//
// usage: node tab-hearing.mjs <pomex>
//   POMEX_TAB_HEARING_ROUNDS  previews timed per measure (10 by default)
import { join, resolve } from 'node:path';
import { UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox, startProgram } from '../../gui/e2e/kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from '../../gui/e2e/kit/fakes.mjs';
import {
  RELEASE_RUN,
  openReleaseIn,
  openStep,
  releaseRunSettings,
  startReleaseRun,
  stepSettled,
  stopReleaseRun,
} from '../../gui/e2e/kit/release-kit.mjs';

const ROUNDS = Number(process.env.POMEX_TAB_HEARING_ROUNDS ?? 10);
const TABS = 6;
const JOB_TIMEOUT_MS = 240_000;
const LIMIT_MS = 30 * 60_000;
// How often a page's step is read while waiting: the resolution of the figures.
const POLL_MS = 10;
const TRACKER = 'AITHER';

const bin = process.argv[2] && resolve(process.argv[2]);
if (!bin || !Number.isInteger(ROUNDS) || ROUNDS <= 0) {
  console.error('usage: node tab-hearing.mjs <pomex>   (POMEX_TAB_HEARING_ROUNDS > 0)');
  process.exit(2);
}

const stateIn = (p) => p.getByTestId('step-metadata').getAttribute('data-state');

/** Milliseconds from now until every page's metadata step reads as `heard` says; a hang throws. */
async function timeUntil(pages, heard) {
  const from = performance.now();
  for (;;) {
    const states = await Promise.all(pages.map(stateIn));
    if (states.every(heard)) return performance.now() - from;
    if (performance.now() - from > UI_TIMEOUT_MS) throw new Error(`not heard within ${UI_TIMEOUT_MS} ms: ${states.join(' ')}`);
    await new Promise((r) => setTimeout(r, POLL_MS));
  }
}

/** Types the film's ids, or ids no fake knows, as the release's ids in this page. */
async function typeIds(p, known) {
  await p.getByTestId('release-ids').evaluate((el) => {
    el.open = true;
  });
  await p.getByTestId('id-override-TMDBID').fill(String(known ? FILM.tmdbId : FILM.tmdbId + 1));
  await p.getByTestId('id-override-IMDBID').fill(known ? FILM.imdbText : '');
}

/** Previews the release in this page with these ids; answers when it ended. */
async function preview(p, known) {
  await typeIds(p, known);
  const panel = await openStep(p, 'metadata');
  await panel.getByTestId('metadata-run').click();
  return stepSettled(p, 'metadata', JOB_TIMEOUT_MS);
}

/**
 * Rounds of: the listeners hold the film's ids and the first of them previews it (each then reads
 * the step done), and `maker` previews ids no fake knows, timed from its end until no listener
 * reads the step done.
 */
async function rounds(maker, listeners) {
  const took = [];
  for (let i = 0; i < ROUNDS; i++) {
    for (const p of listeners.slice(1)) await typeIds(p, true);
    await preview(listeners[0], true);
    await timeUntil(listeners, (s) => s === 'done');
    await preview(maker, false);
    took.push(await timeUntil(listeners, (s) => s !== 'done'));
  }
  return took;
}

function report(what, took) {
  const sorted = [...took].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${what}: ${took.length} rounds, median ${median.toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms`);
}

const { chromium, chromiumPath } = await loadBrowserKit(LIMIT_MS);
const sandbox = makeSandbox();
const fakes = {};
const run = {};
let status = 0;
try {
  fakes.metadata = await startMetadataFake();
  fakes.pixhost = await startImageHostFake();
  fakes.unit3d = await startUnit3DFake(RELEASE_RUN.trackerKey);
  fakes.catchAll = await startCatchAllFake();
  await startReleaseRun(run, bin, sandbox, fakes, releaseRunSettings(TRACKER, [], 1));
  run.browser = await launchBrowser(chromium, chromiumPath, sandbox);
  const newContext = async () => {
    const c = await run.browser.newContext({ viewport: { width: 1200, height: 820 } });
    c.setDefaultTimeout(UI_TIMEOUT_MS);
    return c;
  };
  const openPage = async (context) => {
    const p = await context.newPage();
    await p.goto(run.app.address);
    await openReleaseIn(p, run.releasePath, TRACKER, JOB_TIMEOUT_MS);
    return p;
  };

  const shared = await newContext();
  const tabs = [];
  for (let i = 0; i < TABS; i++) tabs.push(await openPage(shared));
  report(`the first of ${TABS} tabs hears the sixth's preview`, await rounds(tabs.at(-1), [tabs[0]]));

  const browsers = [];
  for (let i = 0; i < TABS; i++) browsers.push(await openPage(await newContext()));
  report(`${TABS - 1} browsers hear a sixth's preview`, await rounds(browsers[0], browsers.slice(1)));

  const found = [];
  for (let i = 0; i < Math.min(ROUNDS, 3); i++) {
    await run.app.stop();
    await tabs[0].getByTestId('program-down').waitFor({ timeout: UI_TIMEOUT_MS });
    run.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: join(sandbox.root, 'endpoints.json') });
    const from = performance.now();
    await tabs[0].getByTestId('program-down').waitFor({ state: 'detached', timeout: UI_TIMEOUT_MS });
    found.push(performance.now() - from);
  }
  report('an open page finds the program started again', found);
} catch (err) {
  console.error(`tab-hearing: ${err.stack ?? err}\n${run.app?.output() ?? ''}`);
  status = 1;
} finally {
  await stopReleaseRun(run, fakes, sandbox);
}
process.exit(status);
