// An image link belongs to its picture, through the real program in browser mode. First a final
// choice of three frames is changed for three captured at other times, the description built and
// the dry run run; the page is reloaded and the release opened again: the Screenshots panel lists
// every frame the program holds and ticks exactly the final choice the Screenshots step counts,
// and the dry run's description links exactly those pictures, by their bytes. Then, on a program
// of its own, a film is uploaded to the image host, rewritten (the same name, other pictures) and
// captured again at the same times, so over the same file names: the Images step can be run, and
// the pictures the site's description links are the new frames, by their bytes. Every outside
// service is a fake on 127.0.0.1 (fakes.mjs).
//
//   node images.e2e.mjs <path to the pomex program> [<folder for the step screenshots>]
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { after, before, describe } from 'node:test';
import { UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox } from './kit/harness.mjs';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './kit/fakes.mjs';
import { makeRelease } from './kit/media.mjs';
import {
  RELEASE_RUN,
  chooseFramesAt,
  openReleaseIn,
  openStep as openStepOf,
  programAndOutput,
  releaseRunSettings,
  shotCards,
  startReleaseRun,
  stepRunner,
  stopReleaseRun,
  stepDone as stepDoneOf,
  unexpectedRequests,
  waitFor,
} from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 20 * 60_000;
// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung run.
const JOB_TIMEOUT_MS = 240_000;
const SCREENS = 3;
const TRACKER = 'AITHER';
const OTHER = 'LDU';
// Frames captured at other times than the suggested ones (the clip is 12 s long).
const OTHER_TIMES = ['1.5', '4.25', '10.75'];
const { trackerKey: TRACKER_KEY } = RELEASE_RUN;
const { bin, outputDir } = programAndOutput('images.e2e.mjs', 'images');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

const settingsYaml = releaseRunSettings(TRACKER, [OTHER], SCREENS);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A release run of its own: the fakes, the program on the film, and a page on it. */
function releaseRun(name) {
  const sandbox = makeSandbox();
  const fakes = {};
  const run = {};
  const ctx = { sandbox, fakes, run, page: null, browser: null, releasePath: '', pageErrors: [] };
  ctx.step = stepRunner(`${outputDir}/${name}`, fakes, () => ({ page: ctx.page, app: run.app }));
  ctx.openStep = (id) => openStepOf(ctx.page, id);
  ctx.stepDone = (id) => stepDoneOf(ctx.page, id, JOB_TIMEOUT_MS);
  ctx.stateOf = (id) => ctx.page.getByTestId(`step-${id}`).getAttribute('data-state');
  ctx.noteOf = async (id) => ((await ctx.page.getByTestId(`step-${id}`).getAttribute('title')) ?? '').replace(/^[^·]*·\s*/, '').trim();
  ctx.openRelease = () => openReleaseIn(ctx.page, ctx.releasePath, TRACKER, JOB_TIMEOUT_MS);
  ctx.previewMetadata = async () => {
    await ctx.page.getByTestId('release-ids').evaluate((el) => {
      el.open = true;
    });
    await ctx.page.getByTestId('id-override-TMDBID').fill(String(FILM.tmdbId));
    await ctx.page.getByTestId('id-override-IMDBID').fill(FILM.imdbText);
    const panel = await ctx.openStep('metadata');
    await panel.getByTestId('metadata-run').click();
    await ctx.stepDone('metadata');
  };
  ctx.dryRun = async () => {
    const panel = await ctx.openStep('dryrun');
    await panel.getByTestId('dryrun-noseed').check();
    await panel.getByTestId('dryrun-run').click();
    await ctx.stepDone('dryrun');
    return panel;
  };
  /** The cards of the Screenshots panel: path and whether ticked, once the plan has drawn them. */
  ctx.shotCards = shotCards;
  /** The sha256 of each picture a text links on the image host, by the host's keys in its addresses. */
  ctx.linkedDigests = (text) => {
    const keys = new Set(text.match(/\d+_[0-9a-f]{12}\.png/g) ?? []);
    return new Set([...keys].map((k) => {
      const sent = fakes.pixhost.uploads.find((u) => u.key === k);
      assert.ok(sent, `${k} is linked but the host never took it`);
      return sha256(sent.bytes);
    }));
  };
  before(async () => {
    rmSync(`${outputDir}/${name}`, { recursive: true, force: true });
    mkdirSync(`${outputDir}/${name}`, { recursive: true });
    fakes.metadata = await startMetadataFake();
    fakes.pixhost = await startImageHostFake();
    fakes.unit3d = await startUnit3DFake(TRACKER_KEY);
    fakes.catchAll = await startCatchAllFake();
    ctx.releasePath = (await startReleaseRun(run, bin, sandbox, fakes, settingsYaml)).releasePath;
    ctx.browser = await launchBrowser(chromium, chromiumPath, sandbox);
    const context = await ctx.browser.newContext({ viewport: { width: 1200, height: 820 } });
    context.setDefaultTimeout(UI_TIMEOUT_MS);
    ctx.page = await context.newPage();
    ctx.page.on('pageerror', (err) => ctx.pageErrors.push(String(err)));
    await ctx.page.goto(run.app.address);
  });
  after(() => stopReleaseRun({ ...run, browser: ctx.browser }, fakes, sandbox));
  return ctx;
}

describe('after a reload, the panel, the step and the dry run name one final choice', () => {
  const r = releaseRun('reload');

  r.step('a choice of three frames changed for three captured at other times, described and dry-run', async () => {
    await r.openRelease();
    await r.previewMetadata();
    const shots = await r.openStep('screenshots');
    await shots.getByTestId('shots-capture').click();
    await r.stepDone('screenshots');
    await waitFor('the first choice', async () => (await shots.getByTestId('shots-final-count').innerText()) === String(SCREENS), UI_TIMEOUT_MS, 200);
    const isNew = await chooseFramesAt(shots, OTHER_TIMES, JOB_TIMEOUT_MS);
    r.chosenCount = (await r.shotCards(shots)).filter(isNew).length;
    r.listedCount = (await r.shotCards(shots)).length;
    assert.equal(await shots.getByTestId('shots-final-count').innerText(), String(r.chosenCount));
    const desc = await r.openStep('description');
    await desc.getByTestId('desc-build').click();
    await r.stepDone('description');
    await r.dryRun();
  });

  r.step('reloaded and opened again: the panel lists every frame, ticks the step\'s final choice, and the dry run links exactly its pictures', async () => {
    await r.page.reload();
    await r.openRelease();
    await waitFor('the screenshots step as the program holds it', async () => (await r.stateOf('screenshots')) === 'done', JOB_TIMEOUT_MS, 200);
    const note = await r.noteOf('screenshots');
    const counted = /(\d+) screenshots? in the final choice; (\d+) more captured/.exec(note);
    assert.ok(counted, note);
    const [finalCount, moreCount] = [Number(counted[1]), Number(counted[2])];
    assert.deepEqual([finalCount, finalCount + moreCount], [r.chosenCount, r.listedCount], note);

    const shots = await r.openStep('screenshots');
    const cards = await waitFor('the frames listed', async () => {
      const c = await r.shotCards(shots);
      return c.length >= finalCount + moreCount && c;
    }, UI_TIMEOUT_MS, 200);
    assert.equal(cards.length, finalCount + moreCount, JSON.stringify(cards));
    const ticked = cards.filter((c) => c.final);
    assert.equal(ticked.length, finalCount, JSON.stringify(cards));
    assert.equal(await shots.getByTestId('shots-final-count').innerText(), String(finalCount));
    const tickedDigests = new Set(ticked.map((c) => sha256(readFileSync(c.path))));

    const panel = await r.dryRun();
    const entry = panel.getByTestId('dryrun-result').locator(`[data-testid="dryrun-tracker"][data-tracker="${TRACKER}"]`);
    const sent = await entry.getByTestId('dryrun-description').evaluate((el) => el.textContent ?? '');
    assert.deepEqual([...r.linkedDigests(sent)].sort(), [...tickedDigests].sort(), sent.slice(0, 2000));
  });

  r.step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(r.fakes), []);
    assert.deepEqual(r.pageErrors, []);
  });
});

describe('a film rewritten and captured again at the same times goes out with its new pictures', () => {
  const r = releaseRun('rewritten');
  let first = [];

  r.step('captured at spread times and uploaded to the image host', async () => {
    await r.openRelease();
    await r.previewMetadata();
    const shots = await r.openStep('screenshots');
    // Spread by the panel, so that a second capture can ask for the very same times.
    await shots.getByTestId('shots-spread').click();
    await shots.getByTestId('shots-capture').click();
    await r.stepDone('screenshots');
    first = (await r.shotCards(shots)).filter((c) => c.final).map((c) => ({ path: c.path, digest: sha256(readFileSync(c.path)) }));
    assert.equal(first.length, SCREENS);
    const images = await r.openStep('images');
    await waitFor('upload candidates', async () => (await images.getByTestId('image-candidate').count()) >= SCREENS, UI_TIMEOUT_MS);
    await images.getByTestId('images-upload').click();
    await r.stepDone('images');
    assert.equal(r.fakes.pixhost.uploads.length, SCREENS);
  });

  r.step('rewritten and captured again over the same files: Images can run, and the site\'s description links the new frames', async () => {
    // The same film name, other pictures: the moving pattern turned negative.
    await makeRelease(dirname(r.releasePath), RELEASE_RUN.basename, RELEASE_RUN.title, { look: 'negate' });
    await r.previewMetadata();
    const shots = await r.openStep('screenshots');
    await shots.getByTestId('shots-spread').click();
    await shots.getByTestId('shots-capture').click();
    await waitFor('the frames written again', async () => {
      const now = (await r.shotCards(shots)).filter((c) => first.some((f) => f.path === c.path));
      return now.length === SCREENS && first.every((f) => sha256(readFileSync(f.path)) !== f.digest);
    }, JOB_TIMEOUT_MS, 500);
    await r.stepDone('screenshots');
    const newDigests = new Set(first.map((f) => sha256(readFileSync(f.path))));

    // The old links are of other pictures: Images is not done, and can be run.
    await waitFor('Images to read to run again', async () => (await r.stateOf('images')) !== 'done', UI_TIMEOUT_MS, 200);
    const images = await r.openStep('images');
    await waitFor('the upload offered', async () => !(await images.getByTestId('images-upload').isDisabled()), UI_TIMEOUT_MS, 200);
    await images.getByTestId('images-upload').click();
    await r.stepDone('images');
    assert.deepEqual(new Set(r.fakes.pixhost.uploads.slice(SCREENS).map((u) => sha256(u.bytes))), newDigests, 'the host did not get the new frames');

    const up = await r.openStep('upload');
    await waitFor('the upload offered', async () => !(await up.getByTestId('upload-run').isDisabled()), UI_TIMEOUT_MS, 200);
    await up.getByTestId('upload-run').click();
    await up.getByTestId('upload-confirm').click();
    await waitFor('the upload on the site', async () => r.fakes.unit3d.uploads.length === 1, JOB_TIMEOUT_MS);
    const description = String(r.fakes.unit3d.uploads[0].fields?.description ?? '');
    assert.deepEqual(r.linkedDigests(description), newDigests, description.slice(0, 2000));
  });

  r.step('kept every request on the fakes it was meant for', async () => {
    assert.deepEqual(unexpectedRequests(r.fakes), []);
    assert.deepEqual(r.pageErrors, []);
  });
});
