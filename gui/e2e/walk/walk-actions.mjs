// What a user does on the release screen, one action each, done on the screen as a user does it
// (files and peers changed as the user's other programs would). Each action says when it can be
// done in the model's eyes (`can`, given the action drawn when it is to be done, none while
// drawing), draws what it needs from the walk's random numbers (`draw`, kept in the sequence so a
// replay does the same), does it (`run`) and tells the model what was done. An action whose moment
// has not come (in a shortened replay, or while the release's files are away) is passed over.
import { copyFileSync, existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { DATA_FOLDER, callMethod } from '../kit/harness.mjs';
import { openStep, typeSettled, waitFor } from '../kit/release-kit.mjs';
import { fileDigest } from './walk-model.mjs';
import { COOKIE_SITE, FILMS, GROUP, PLAYLISTS, RELEASES, TRACKERS, cookieExportText, holdAnswer, lastChangeOf, placeRelease, restartProgram } from './walk-world.mjs';

// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung action.
export const ACTION_TIMEOUT_MS = 180_000;
const OWN_WORDS = 'Written by hand on the walk';
// How long the screen may take to follow a file another program replaced (the program reads an
// unwatched release's files again every few seconds).
const FILE_FOLLOWED_MS = 15_000;
// How long the program may take to hear from qBittorrent that a torrent's files are gone (its
// reader asks the client every few seconds): only a reader that never follows reaches it.
const CLIENT_FOLLOWED_MS = 120_000;
// Where the settings screen keeps the settings the walk changes.
const SCREENSHOT_FOLDS = ['settings-section-ScreenshotHandling'];
const SCREENSHOT_FIELD = (name) => `setting-ScreenshotHandling-${name}`;
const MAIN_FOLDS = ['settings-section-MainSettings'];
const MAIN_FIELD = (name) => `setting-MainSettings-${name}`;

const stepOf = (page, id) => page.getByTestId(`step-${id}`);
/** What a step says, as its entry in the step list carries it. */
export const stepWords = async (page, id) => ((await stepOf(page, id).getAttribute('title')) ?? '').replace(/^[^·]*·\s*/, '').trim();

/** The step list as the page shows it: id → { state, words }. */
export async function stepBoard(page) {
  const tabs = await page.getByTestId('release-steps').getByRole('tab').evaluateAll((els) =>
    els.map((t) => [t.dataset.testid.slice('step-'.length), { state: t.dataset.state, words: (t.getAttribute('title') ?? '').replace(/^[^·]*·?\s*/, '').trim() }]),
  );
  return Object.fromEntries(tabs);
}

/**
 * Waits until the page has run the effects of what it last drew (the reads a panel starts as it
 * opens have started): two frames and a turn of its event loop.
 */
async function afterEffects(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
}

/** Waits until a panel's read (the one its `button` shows busy) has answered. */
async function panelRead(page, button) {
  await afterEffects(page);
  await waitFor('the panel to read what it shows', async () => (await button.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 100);
  await afterEffects(page);
}

/**
 * The step list once the page has drawn the program's answer as it stands now: the walk asks the
 * program for its revision and waits until the list shows that one or a later one.
 */
export async function settledBoard(ctx) {
  const { world, model } = ctx;
  const { page } = world;
  if (model.current) {
    const now = await callMethod(world.app, 'GetReleaseSteps', world.paths[model.current], null, null, model.trackers);
    const list = page.getByTestId('release-steps');
    // The revision counts every release's changes: once the walk has heard every event up to it,
    // the page is settled when it has read since the last change of its own release.
    const path = world.paths[model.current];
    const settled = async () => {
      const shown = Number((await list.getAttribute('data-revision')) ?? -1);
      if (shown >= now.Revision) return true;
      return shown >= 0 && world.heard.top >= now.Revision && shown >= lastChangeOf(world.heard, path, now.Revision);
    };
    await waitFor(`the steps of revision ${now.Revision}`, settled, ACTION_TIMEOUT_MS, 100).catch(async (e) => {
      // What the page shows beside what the walk asked: which of the two is of another release.
      const shown = { path: await page.getByTestId('release-path').inputValue().catch(() => '?'), revision: await list.getAttribute('data-revision').catch(() => '?') };
      throw new Error(`${e.message}; the walk asked about ${world.paths[model.current]} with trackers ${model.trackers.join(' ')}, the page shows ${shown.path} at revision ${shown.revision}`);
    });
    await afterEffects(page);
  }
  return stepBoard(page);
}

/** Presses a button that starts work and waits until that work is over (the button busy, then not). */
async function pressAndWait(page, button) {
  await button.click();
  // The press is drawn (busy) before the next frames: a button not busy after them is done.
  await afterEffects(page);
  await waitFor('the work to end', async () => (await button.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 200);
}

async function typeIdsOf(page, release) {
  const film = RELEASES[release].film;
  await page.getByTestId('release-ids').evaluate((el) => {
    el.open = true;
  });
  await typeSettled(page.getByTestId('id-override-TMDBID'), String(film.tmdbId));
  await typeSettled(page.getByTestId('id-override-IMDBID'), film.imdbText);
}

async function typeEdition(page, edition) {
  await page.locator('details.fold', { hasText: 'Name overrides' }).evaluate((el) => {
    el.open = true;
  });
  await page.getByLabel('Edition override', { exact: true }).fill(edition);
}

/** Presses Open and waits until the release is opened (or the screen says why not). */
async function pressOpen(page) {
  await page.getByTestId('release-open').click();
  await page.locator('[data-testid="step-open"][data-state="done"], [data-testid="release-error"]').first().waitFor({ timeout: ACTION_TIMEOUT_MS });
}

/** Types a release's path on the release screen, as a user does, and the trackers the walk holds. */
async function typePath(ctx, release) {
  const { page } = ctx.world;
  await placeRelease(ctx.world, release);
  await page.getByTestId('nav-release').click();
  await page.getByTestId('release-path').fill(ctx.world.paths[release]);
  const field = page.getByTestId('release-trackers');
  await waitFor('the default tracker', async () => (await field.inputValue()).trim() !== '', ACTION_TIMEOUT_MS, 100);
  if ((await field.inputValue()).trim() !== ctx.model.trackers.join(' ')) await field.fill(ctx.model.trackers.join(' '));
}

/** The trackers the field holds once a reload or a restart filled it again. */
async function readTrackers(ctx) {
  const { page } = ctx.world;
  await page.getByTestId('nav-release').click();
  const field = page.getByTestId('release-trackers');
  await waitFor('the default tracker', async () => (await field.inputValue()).trim() !== '', ACTION_TIMEOUT_MS, 100);
  ctx.model.trackers = (await field.inputValue()).split(/[\s,]+/).filter(Boolean);
}

/** The screenshot cards of the panel: path, whether ticked, digest of the file. */
async function shotCards(panel) {
  const cards = await panel.getByTestId('shot-card').evaluateAll((els) => els.map((el) => ({ path: el.dataset.path, final: el.dataset.final === 'true' })));
  return cards.map((c) => ({ ...c, digest: fileDigest(c.path) }));
}

/**
 * Waits until the Screenshots panel has read what it shows: a panel just opened (after a restart,
 * in a second tab) draws what is stored first and then the plan the program answers.
 */
async function shotsRead(ctx, panel) {
  await settledBoard(ctx);
  await panelRead(ctx.world.page, panel.getByTestId('shots-reload'));
}

/** The frames the panel lists once its read has answered. */
async function settledFramePaths(ctx, panel) {
  await shotsRead(ctx, panel);
  return panel.getByTestId('shot-card').evaluateAll((els) => els.map((el) => el.dataset.path));
}

function takeChoice(ctx, cards) {
  const m = ctx.model;
  const ticked = cards.filter((c) => c.final);
  m.final[m.current] = ticked.every((c) => c.digest) ? ticked.map((c) => c.digest) : null;
  for (const c of cards) if (c.digest) noteMadeUnder(m, m.current, c.digest);
}

/** Notes that this picture was captured from the release as its playlists are chosen now. */
function noteMadeUnder(m, release, digest) {
  const under = (m.madeUnder[release] ??= new Map());
  if (!under.has(digest)) under.set(digest, new Set());
  under.get(digest).add(m.playlist[release] ?? '');
}

const opened = (m) => m.current !== null;
/**
 * Whether another program moved the release's files away (the current release's by default). The
 * program rightly refuses what reads them ("Nothing is at" at an Open, "is not there any more" on a
 * step), and an Open refused leaves no steps to work: what reads the files (an Open, a reload or a
 * restart that opens it again, a scan, a capture, the torrent of a dry run or an upload) waits
 * until the user puts them back (`clientMends`). What reads only what the program stored goes on.
 */
const filesAway = (m, release = m.current) => release !== null && Boolean(m.away?.has(release));
/** The release is open and its files are where it was opened: what reads them can be done. */
const onFiles = (m) => opened(m) && !filesAway(m);

/** Waits until the Images panel has read its candidates and links. */
async function imagesRead(ctx, panel) {
  await settledBoard(ctx);
  await panelRead(ctx.world.page, panel.getByTestId('images-refresh'));
}

/** The files of this name anywhere under `root`. */
function findFiles(root, name) {
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && e.name === name)
    .map((e) => join(e.parentPath ?? e.path, e.name));
}
const pick = (rng, list) => list[Math.floor(rng() * list.length)];
/** One of the keys, each as often as its weight says. */
const pickWeighted = (rng, keys, weightOf) => {
  let x = rng() * keys.reduce((s, k) => s + weightOf(k), 0);
  return keys.find((k) => (x -= weightOf(k)) < 0) ?? keys.at(-1);
};
const toggle = async (input) => input.setChecked(!(await input.isChecked()));
/** The first film a site was sent, the one whose folder `openFolder` opens. */
/** At drawing, the first film whose upload was drawn. */
const drawnFilm = (m) => FILMS.find((f) => m.uploaded.has(f));
const sentFilm = (m) => FILMS.find((f) => [...m.held.keys()].some((k) => k.startsWith(`${f}:`)));
const isOpen = (kind) => (m) => m.current !== null && RELEASES[m.current].kind === kind && !filesAway(m);

/**
 * Opens the folds down to a setting of the settings screen, changes it with `change(field)` and
 * saves; with `steps`, answers the step list before and after the save as the release screen
 * shows it.
 */
async function changeSetting(ctx, folds, field, change, { steps = false } = {}) {
  const { page } = ctx.world;
  const before = steps && ctx.model.current ? await stepBoard(page).catch(() => ({})) : {};
  await page.getByTestId('nav-settings').click();
  for (const id of folds) {
    const fold = page.getByTestId(id);
    if (!(await fold.evaluate((el) => el.open))) await fold.locator('summary').first().click();
  }
  const input = page.locator(`[data-testid^="${field}"]`).first();
  await input.waitFor();
  await change(input);
  await page.getByTestId('settings-save').click();
  await page.getByTestId('settings-notice').filter({ hasText: 'Settings saved.' }).waitFor({ timeout: ACTION_TIMEOUT_MS });
  await page.getByTestId('nav-release').click();
  // The release screen is shown once the page has taken the Settings screen down.
  await page.getByTestId('settings-save').waitFor({ state: 'detached', timeout: ACTION_TIMEOUT_MS });
  if (!steps || !ctx.model.current) return { before, after: {} };
  // The steps as the program answers them once the save has answered.
  return { before, after: await settledBoard(ctx) };
}

/** Reopens the release shown after the page lost it (a reload, a restart), typing nothing but its path. */
async function openAgain(ctx) {
  await readTrackers(ctx);
  await typePath(ctx, ctx.model.current);
  await pressOpen(ctx.world.page);
}

/**
 * The cookie site's entry of the Accounts screen, opened. An entry moves between the lists as its
 * state changes (cookies stored, say), so it is found afresh each time.
 */
async function openAccount(ctx) {
  const { page } = ctx.world;
  await page.getByTestId('nav-accounts').click();
  const configured = page.getByTestId('accounts-configured');
  const others = page.getByTestId('accounts-others');
  // The lists are split once every account's status has answered.
  await waitFor('the accounts', async () => (await page.getByTestId('accounts-loading').count()) === 0 && (await configured.isVisible()), ACTION_TIMEOUT_MS, 100);
  const mine = (list) => list.locator('details.account').filter({ has: page.locator('summary', { hasText: new RegExp(`^\\s*${COOKIE_SITE}\\b`) }) }).first();
  // A site with no cookies yet is among the trackers not configured: found there by its id.
  if ((await mine(configured).count()) === 0 && (await others.count()) > 0) {
    if (!(await others.evaluate((el) => el.open))) await others.locator('summary').first().click();
    await others.getByTestId('accounts-filter').fill(COOKIE_SITE);
  }
  const account = (await mine(configured).count()) > 0 ? mine(configured) : mine(others);
  await account.waitFor({ timeout: ACTION_TIMEOUT_MS });
  // The entry's own summary: the folds inside it have summaries of their own.
  if (!(await account.evaluate((el) => el.open))) await account.locator(':scope > summary').click();
  return account;
}

/** Presses Test on the cookie site's account and waits for its answer; answers what it then says. */
async function testAccount(ctx) {
  const account = await openAccount(ctx);
  const test = account.getByRole('button', { name: 'Test', exact: true });
  await test.click();
  await afterEffects(ctx.world.page);
  await waitFor('the test to answer', async () => !(await test.isDisabled()), ACTION_TIMEOUT_MS, 100);
  const said = (await account.locator(':scope > summary').innerText()).trim();
  await ctx.world.page.getByTestId('nav-release').click();
  return said.slice(0, 120);
}

/** qBittorrent's torrents of a release, by the name it gives them. */
async function torrentsOf(world, release) {
  const list = await world.qbit.api('torrents/info');
  return (Array.isArray(list) ? list : []).filter((t) => String(t.name ?? '').includes(RELEASES[release].basename));
}

const SEEDING = /\bseeding\b/i;
const NOT_SEEDING = /not seeding|cannot find|missing|no longer|not read/i;

/**
 * What says a release's torrent is seeding, for a site that holds it, while qBittorrent misses
 * its files: the Upload step read done, a History record, a row of the panel.
 */
export async function seedingSaid(ctx, release) {
  const { world, model } = ctx;
  const said = [];
  const held = TRACKERS.filter((t) => model.held.get(`${release}:${t}`) === 'taken');
  if (held.length === 0) return said;
  const overview = await callMethod(world.app, 'GetHistoryOverview', world.paths[release]).catch(() => null);
  for (const u of overview?.UploadHistory ?? []) {
    const words = `${u.Status ?? ''} ${u.Reason ?? ''}`;
    if (held.includes(u.Tracker) && SEEDING.test(words) && !NOT_SEEDING.test(words)) said.push(`History: ${u.Tracker} "${words.trim().slice(0, 120)}"`);
  }
  if (release === model.current) {
    const board = await settledBoard(ctx).catch(() => ({}));
    if (board.upload?.state === 'done') said.push(`the Upload step reads done ("${board.upload.words.slice(0, 120)}")`);
    const rows = await world.page.locator('[data-testid="upload-tracker"], [data-testid="upload-last-tracker"]').evaluateAll((els) => els.map((el) => [el.dataset.tracker, el.dataset.state ?? '', el.textContent ?? ''])).catch(() => []);
    for (const [t, state, text] of rows) if (held.includes(t) && (state === 'done' || SEEDING.test(text)) && !NOT_SEEDING.test(text)) said.push(`the row of ${t} reads ${state || text.trim().slice(0, 80)}`);
  }
  return said;
}

/**
 * Presses Upload and takes what the confirmation offers (an upload "without" a tracker too), once
 * the gate stands on the program's answer as it is now; `during(panel)`, when given, runs while
 * the job does (a kill) and answers the action's note. Keeps what the confirmation said went out
 * and, after the job, what the Description step then shows, for the rules.
 */
async function pressUpload(ctx, { during } = {}) {
  const { world, model } = ctx;
  const { page } = world;
  const panel = await openStep(page, 'upload');
  const run = panel.getByTestId('upload-run');
  const before = await settledBoard(ctx);
  if (await run.isDisabled()) {
    const blocked = (await panel.getByTestId('upload-blocked').count()) > 0 ? await panel.getByTestId('upload-blocked').innerText() : '';
    ctx.lastRun = { kind: 'upload', before, after: before, words: blocked };
    return 'Upload not offered';
  }
  const progress = panel.getByTestId('upload-progress');
  const job = await progress.getAttribute('data-job');
  model.uploadPress = { release: model.current, dryRunDone: before.dryrun?.state === 'done', confirmation: '' };
  await run.click();
  const confirm = panel.getByTestId('upload-confirm');
  await confirm.waitFor({ timeout: ACTION_TIMEOUT_MS });
  const text = await panel.getByTestId('upload-confirmation').innerText();
  ctx.lastConfirmation = { text, button: (await confirm.innerText()).trim() };
  model.uploadPress.confirmation = text;
  const host = world.fakes.pixhost;
  const hostHad = host.uploads.length;
  const hostFailing = host.failNext > 0;
  await confirm.click();
  await waitFor(
    'the upload job, or why it cannot start',
    async () => !['', job].includes((await progress.getAttribute('data-job')) ?? '') || (await panel.getByTestId('upload-blocked').count()) > 0,
    ACTION_TIMEOUT_MS,
    100,
  );
  if (['', job].includes((await progress.getAttribute('data-job')) ?? '')) {
    ctx.lastRun = { kind: 'upload', before, after: await stepBoard(page), words: await panel.getByTestId('upload-blocked').innerText() };
    return 'the upload did not start';
  }
  if (during) {
    const note = await during(panel);
    // The program was killed under the job: its page is a new one.
    if (world.page !== page || !(await progress.count())) return note;
  }
  await waitFor('the upload to end', async () => ['done', 'warned', 'failed', 'canceled'].includes(await progress.getAttribute('data-state')), ACTION_TIMEOUT_MS, 200);
  const state = await progress.getAttribute('data-state');
  const after = await settledBoard(ctx);
  ctx.lastRun = { kind: 'upload', before, after, words: await stepWords(page, 'upload') };
  if (['done', 'warned'].includes(state) && !hostFailing) ctx.sends = { release: model.current, words: text, received: host.uploads.slice(hostHad) };
  // What the Description step shows once the upload built what it sent.
  if (after.description?.state === 'done') {
    // Read with the inputs the release's results were made with, as the page reads it.
    const used = await callMethod(world.app, 'GetReleaseSteps', world.paths[model.current], null, null, model.trackers).catch(() => null);
    const shown = await callMethod(world.app, 'ReadDescriptionBuilder', world.paths[model.current], used?.UsedIDs ?? null, used?.UsedNameOverrides ?? null, model.trackers, []).catch(() => null);
    ctx.descriptionShown = { words: after.description.words, groups: (shown?.Groups ?? []).map((g) => ({ trackers: g.Trackers ?? [], text: `${g.Description || g.RawDescription || ''}` })) };
  }
  return undefined;
}

export const ACTIONS = {
  // Types a release's path, perhaps its ids and an Edition, and presses Open.
  open: {
    weight: 4,
    // A release whose files are away is opened again once they are back (a new draw may name any).
    can: (m, act) => !act || !filesAway(m, act.release),
    draw: (rng, m) => {
      const release = m.current === null || rng() < 0.5 ? pickWeighted(rng, Object.keys(RELEASES), (k) => RELEASES[k].weight) : m.current;
      return { release, ids: rng() < 0.6, edition: rng() < 0.3 ? RELEASES[release].edition : null };
    },
    async run(ctx, { release, ids, edition }) {
      const { page } = ctx.world;
      const m = ctx.model;
      await typePath(ctx, release);
      if (ids) await typeIdsOf(page, release);
      if (edition) await typeEdition(page, edition);
      await pressOpen(page);
      m.current = release;
      if (edition) m.typed[release].editions.add(edition);
    },
  },
  metadata: {
    weight: 5,
    can: onFiles,
    async run(ctx) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'metadata');
      const run = panel.getByTestId('metadata-run');
      if (await run.isDisabled()) return 'Metadata cannot be pressed';
      await pressAndWait(page, run);
      // A disc whose playlists changed is scanned anew only once the user agrees to it.
      if (/rescan confirmation required/i.test(await panel.innerText())) {
        await panel.getByTestId('metadata-reset').click();
        await page.getByTestId('confirm-yes').click();
        await waitFor('the scan to end', async () => (await run.getAttribute('aria-busy')) !== 'true' && !['running', 'idle'].includes(await stepOf(page, 'metadata').getAttribute('data-state')), ACTION_TIMEOUT_MS, 200);
        return 'scanned anew';
      }
    },
  },
  // Spreads this many capture points, captures them, and takes what the panel then ticks.
  capture: {
    weight: 3,
    can: onFiles,
    draw: (rng) => ({ count: 2 + Math.floor(rng() * 3) }),
    async run(ctx, { count }) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'screenshots');
      // The plan (the film's length) is read as the panel opens: spreading waits for its answer.
      await shotsRead(ctx, panel);
      await panel.getByTestId('shots-spread-count').fill(String(count));
      const spread = panel.getByTestId('shots-spread');
      if (!(await spread.isDisabled())) await spread.click();
      const capture = panel.getByTestId('shots-capture');
      await afterEffects(page);
      if (await capture.isDisabled()) return 'capture cannot be pressed';
      const before = new Set((await shotCards(panel)).map((c) => c.path));
      await pressAndWait(page, capture);
      const cards = await shotCards(panel);
      ctx.freshFrames = new Set(cards.filter((c) => !before.has(c.path)).map((c) => c.path));
      takeChoice(ctx, cards);
    },
  },
  // Ticks a share of the captured frames (each drawn in or out; with `fresh`, of those the last
  // capture brought, the others unticked) and saves the choice.
  choose: {
    weight: 3,
    can: opened,
    draw: (rng) => ({ mask: Math.floor(rng() * 256) | 1, fresh: rng() < 0.3 }),
    async run(ctx, { mask, fresh }) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'screenshots');
      const paths = await settledFramePaths(ctx, panel);
      if (paths.length === 0) return 'no frames to choose';
      // Frames shown only as stored (the preview to run again first) cannot be ticked.
      if (await panel.getByTestId('shot-final').first().isDisabled()) return 'the frames are shown as stored only';
      const among = fresh ? paths.filter((p) => ctx.freshFrames?.has(p)) : paths;
      // Each frame is found by its path, not its place, so a list drawn again cannot shift a tick.
      for (const path of paths) {
        const box = panel.locator(`[data-testid="shot-card"][data-path="${path.replace(/["\\]/g, '\\$&')}"]`).getByTestId('shot-final');
        const at = among.indexOf(path);
        const want = at >= 0 && ((mask >> at % 8) & 1) === 1;
        if ((await box.isChecked()) !== want) await box.setChecked(want);
      }
      const save = panel.getByTestId('shots-save-final');
      if (!(await save.isDisabled())) {
        await save.click();
        await waitFor('the final choice saved', async () => await save.isDisabled(), ACTION_TIMEOUT_MS, 200);
      }
      takeChoice(ctx, await shotCards(panel));
    },
  },
  images: {
    weight: 2,
    can: opened,
    async run(ctx) {
      const panel = await openStep(ctx.world.page, 'images');
      const upload = panel.getByTestId('images-upload');
      // The candidates are read as the panel opens: the button waits for their answer.
      await imagesRead(ctx, panel);
      if (await upload.isDisabled()) return 'Images cannot be pressed';
      await pressAndWait(ctx.world.page, upload);
    },
  },
  // Opens the Images panel and only looks at it.
  imagesLook: {
    weight: 1,
    can: opened,
    async run(ctx) {
      await imagesRead(ctx, await openStep(ctx.world.page, 'images'));
    },
  },
  description: {
    weight: 2,
    can: opened,
    async run(ctx) {
      const panel = await openStep(ctx.world.page, 'description');
      const build = panel.getByTestId('desc-build');
      if (await build.isDisabled()) return 'Build cannot be pressed';
      const before = await settledBoard(ctx);
      await pressAndWait(ctx.world.page, build);
      const after = await settledBoard(ctx);
      const said = await panel.locator('.bad, .error, [role="alert"]').evaluateAll((els) => els.map((el) => el.textContent ?? '').join(' ')).catch(() => '');
      ctx.lastRun = { kind: 'description', before, after, words: `${after.description?.words ?? ''} ${said}` };
    },
  },
  dryrun: {
    weight: 3,
    can: onFiles,
    async run(ctx) {
      const { page } = ctx.world;
      const m = ctx.model;
      const panel = await openStep(page, 'dryrun');
      await panel.getByTestId('dryrun-noseed').check();
      // A page just opened (a second tab, a restart) shows the Open done before it has drawn the
      // program's steps: the button is looked at once it follows them (a step to run again holds it).
      const before = await settledBoard(ctx);
      const run = panel.getByTestId('dryrun-run');
      if (await run.isDisabled()) return 'Dry run cannot be pressed';
      await pressAndWait(page, run);
      const entries = {};
      const shown = panel.getByTestId('dryrun-result').getByTestId('dryrun-tracker');
      for (let i = 0; i < (await shown.count()); i++) {
        const e = shown.nth(i);
        const tracker = await e.getAttribute('data-tracker');
        const description = (await e.getByTestId('dryrun-description').count()) > 0 ? await e.getByTestId('dryrun-description').evaluate((el) => el.textContent ?? '') : '';
        const name = (await e.locator('.release-name').count()) > 0 ? (await e.locator('.release-name').first().innerText()).trim() : '';
        entries[tracker] = { status: await e.getAttribute('data-status'), name, description };
      }
      m.dry[m.current] = entries;
      ctx.lastRun = { kind: 'dry run', before, after: await stepBoard(page), words: await stepWords(page, 'dryrun'), entries };
    },
  },
  // Writes a description of the user's own over the first group's and saves it.
  descriptionEdit: {
    weight: 1,
    can: opened,
    async run(ctx) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'description');
      const group = panel.getByTestId('desc-group').first();
      if ((await group.count()) === 0) return 'nothing built to edit';
      await group.getByTestId('desc-edit').click();
      await group.getByTestId('desc-editor').fill(`[b]${OWN_WORDS}[/b]`);
      await group.getByTestId('desc-save').click();
      await group.locator('summary .warn').filter({ hasText: 'your own description' }).waitFor({ timeout: ACTION_TIMEOUT_MS });
    },
  },
  dupes: {
    weight: 1,
    can: opened,
    async run(ctx) {
      const panel = await openStep(ctx.world.page, 'dupes');
      const run = panel.getByTestId('dupes-run');
      if (await run.isDisabled()) return 'the search cannot be pressed';
      await pressAndWait(ctx.world.page, run);
    },
  },
  // Presses Dry run and cancels it while it runs (when it is still running to cancel).
  dryrunCancel: {
    weight: 1,
    can: onFiles,
    async run(ctx) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'dryrun');
      const run = panel.getByTestId('dryrun-run');
      if (await run.isDisabled()) return 'Dry run cannot be pressed';
      await run.click();
      await afterEffects(page);
      const cancel = panel.getByTestId('dryrun-cancel');
      // The run may end between two looks: a look at a Cancel gone must not wait for it.
      const canceled =
        (await cancel.isVisible()) && (await cancel.isEnabled({ timeout: 500 }).catch(() => false)) && (await cancel.click({ timeout: 2000 }).then(() => true, () => false));
      await waitFor('the dry run to end', async () => (await run.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 200);
      return canceled ? 'canceled' : 'over before the cancel';
    },
  },
  // A second tab on the same release: its path typed, Open, a dry run pressed there; then closed.
  secondTab: {
    weight: 1,
    can: onFiles,
    async run(ctx) {
      const { world } = ctx;
      const first = world.page;
      const second = await world.context.newPage();
      second.on('pageerror', (err) => world.pageErrors.push(String(err)));
      try {
        await second.goto(world.app.address);
        world.page = second;
        await typePath(ctx, ctx.model.current);
        await pressOpen(second);
        return await ACTIONS.dryrun.run(ctx);
      } finally {
        world.page = first;
        await second.close();
      }
    },
  },
  // Presses Upload and takes what the confirmation offers (an upload "without" a tracker too).
  upload: {
    weight: 4,
    can: onFiles,
    run: (ctx) => pressUpload(ctx),
  },
  // Presses Upload to two sites; the site that answers first answers at once, the other is held
  // until the program is killed (SIGKILL) after the first site's row read uploaded; then started
  // again.
  killDuringUpload: {
    weight: 1,
    can: onFiles,
    async run(ctx) {
      const { world } = ctx;
      // Both sites chosen, as a user does before such an upload.
      if (ctx.model.trackers.length < TRACKERS.length) await ACTIONS.trackers.run(ctx, { trackers: TRACKERS });
      let first = true;
      for (const t of TRACKERS) {
        world.sites[t].answerAfterMs = () => {
          if (!first) return holdAnswer(world);
          first = false;
          return 0;
        };
      }
      try {
        return await pressUpload(ctx, {
          async during(panel) {
            const answered = () => TRACKERS.find((t) => world.sites[t].uploads.slice(ctx.model.siteSeen[t]).some((u) => u.answered));
            const held = () => TRACKERS.find((t) => world.sites[t].uploads.slice(ctx.model.siteSeen[t]).some((u) => !u.answered && !u.cut));
            const ended = async () => ['done', 'warned', 'failed', 'canceled'].includes(await panel.getByTestId('upload-progress').getAttribute('data-state'));
            await waitFor('one site to answer and the other to be sent the upload', async () => (answered() && held()) || (await ended()), ACTION_TIMEOUT_MS, 100);
            if (!answered() || !held()) return 'the upload ended before the kill';
            // The first site's yes is shown before the program dies.
            const row = panel.locator(`[data-testid="upload-tracker"][data-tracker="${answered()}"]`);
            await waitFor('the answered site to read uploaded', async () => ['done', 'warned'].includes(await row.getAttribute('data-state')) || (await row.getByTestId('upload-tracker-bar').getAttribute('value')) === '100', ACTION_TIMEOUT_MS, 100);
            const note = `killed after ${answered()} answered, while ${held()} was under way`;
            for (const t of TRACKERS) for (const u of world.sites[t].uploads) if (!u.answered) u.cut = true;
            await restartProgram(world, 'SIGKILL');
            await openAgain(ctx);
            return note;
          },
        });
      } finally {
        for (const t of TRACKERS) world.sites[t].answerAfterMs = 0;
      }
    },
  },
  // Presses Upload on the Images panel; the image host answers the first picture at once and
  // holds the next, and the program is killed (SIGKILL) while it waits; then started again.
  killDuringImages: {
    weight: 1,
    can: onFiles,
    async run(ctx) {
      const { world } = ctx;
      const host = world.fakes.pixhost;
      const panel = await openStep(world.page, 'images');
      const upload = panel.getByTestId('images-upload');
      await imagesRead(ctx, panel);
      if (await upload.isDisabled()) return 'Images cannot be pressed';
      const had = host.uploads.length;
      const release = world.paths[ctx.model.current];
      const links = async () => ((await callMethod(world.app, 'ListUploadedImages', release, null, null).catch(() => null)) ?? []).length;
      const linked = await links();
      // The first picture to arrive is answered at once, those after it (sent beside it or after) are held.
      let arrived = 0;
      host.answerAfterMs = () => (arrived++ === 0 ? 0 : holdAnswer(world));
      try {
        await upload.click();
        await afterEffects(world.page);
        await waitFor('one picture taken and the next held', async () => (host.uploads.length > had && host.waiting > 0) || (await upload.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 100);
        if (host.waiting === 0) return `the batch ended before the kill (${host.uploads.length - had} pictures)`;
        // Sent beside the others, the first answer may still be on its way to the program: the kill
        // comes once the program holds the link the host gave (no program keeps one it never got).
        await waitFor('the program to store the link the host gave', async () => (await links()) > linked, ACTION_TIMEOUT_MS, 50);
        const note = `killed after the host took ${host.uploads.length - had} pictures`;
        await restartProgram(world, 'SIGKILL');
        await openAgain(ctx);
        return note;
      } finally {
        host.answerAfterMs = 0;
      }
    },
  },
  // The folder holding a film already sent to a site opened as a release of its own (the same
  // file in a folder named as the film, as a user gathering it with its extras would).
  openFolder: {
    weight: 2,
    // Drawn once an upload of a film was drawn; done once a film was sent to a site, while
    // the film (the folder's copy is made from it) and the folder are where they were placed.
    can: (m) => {
      if (!m.held) return opened(m) && drawnFilm(m) !== undefined;
      const release = sentFilm(m);
      return release !== undefined && !filesAway(m, release) && !filesAway(m, `${release}F`);
    },
    async run(ctx) {
      const release = sentFilm(ctx.model);
      const { world, model } = ctx;
      const folder = `${release}F`;
      if (!world.placed.has(folder)) {
        await placeRelease(world, release);
        mkdirSync(world.paths[folder], { recursive: true });
        copyFileSync(world.paths[release], join(world.paths[folder], `${RELEASES[release].basename}.mkv`));
        world.placed.add(folder);
      }
      const { page } = world;
      await readTrackers(ctx);
      await page.getByTestId('release-path').fill(world.paths[folder]);
      const field = page.getByTestId('release-trackers');
      if ((await field.inputValue()).trim() !== model.trackers.join(' ')) await field.fill(model.trackers.join(' '));
      await typeIdsOf(page, folder);
      await pressOpen(page);
      model.current = folder;
    },
  },
  // qBittorrent's Web UI password changed by its user to one holding "#", "/", "?" and "@", and
  // typed on the Settings screen into the client's address and its password box, then saved.
  clientPassword: {
    weight: 1,
    // qBittorrent stopped answers no one, its user neither.
    can: (m) => !m.qbitStopped,
    draw: (rng) => ({ n: Math.floor(rng() * 1e6) }),
    async run(ctx, { n }) {
      const { world, model } = ctx;
      const password = `Zq${n}#Hid/den?Pw@x`;
      await world.qbit.api('app/setPreferences', { json: JSON.stringify({ web_ui_password: password }) });
      model.secrets.push(password);
      const folds = ['settings-section-TorrentClients', 'settings-entry-TorrentClients-qbittorrent'];
      await changeSetting(ctx, folds, 'setting-TorrentClients-qbittorrent-QbitPass', (input) => input.fill(password));
      await changeSetting(ctx, folds, 'setting-TorrentClients-qbittorrent-QbitURL', (input) => input.fill(`http://${world.qbit.username}:${password}@${world.qbit.host}`));
    },
  },
  // Another program moves the files of an uploaded release away and the user has qBittorrent
  // check the torrent again: it reads missingFiles. The program's reader is given until it follows.
  clientMoves: {
    weight: 2,
    // Drawn once an upload of the release was drawn, done once a site took it.
    can: (m) => onFiles(m) && !m.qbitStopped && (!m.held ? m.uploaded.has(m.current) && !m.moved.has(m.current) : ([...m.held].some(([k, how]) => how === 'taken' && k.startsWith(`${m.current}:`)) && !m.notSeeding.has(m.current))),
    async run(ctx) {
      const { world, model } = ctx;
      const r = model.current;
      renameSync(world.paths[r], `${world.paths[r]}.away`);
      model.away.add(r);
      await world.qbit.api('torrents/recheck', { hashes: 'all' });
      // qBittorrent's own answer: the torrent reads missingFiles (or an error, or waits unfinished).
      const missing = (t) => ['missingFiles', 'error'].includes(t.state) || (Number(t.progress) < 1 && !/^checking|^queued|^moving/.test(t.state));
      const found = await waitFor('qBittorrent to miss the files', async () => (await torrentsOf(world, r)).some(missing), ACTION_TIMEOUT_MS, 300).then(() => true, () => false);
      if (!found) return `qBittorrent did not miss the files (${JSON.stringify((await torrentsOf(world, r)).map((t) => [t.name, t.state, t.progress]))})`;
      model.notSeeding.add(r);
      // The program hears of it from its own reader: the rule waits for it to follow.
      const since = Date.now();
      const followed = await waitFor('the program to hear the files are gone', async () => (await seedingSaid(ctx, r)).length === 0, CLIENT_FOLLOWED_MS, 500).then(() => true, () => false);
      if (!followed) {
        ctx.stillSeeding = (await seedingSaid(ctx, r)).map((w) => `${w}, ${CLIENT_FOLLOWED_MS} ms after`);
        return 'the program did not follow';
      }
      return `followed in ${Date.now() - since} ms`;
    },
  },
  // The files put back where qBittorrent looks, the torrent checked again, and handed over again
  // from its row when the row offers it.
  clientMends: {
    weight: 6,
    // Drawn after a move of the release's files was drawn.
    can: (m) => opened(m) && !m.qbitStopped && (!m.held ? m.moved.has(m.current) : m.notSeeding.has(m.current) || filesAway(m)),
    async run(ctx) {
      const { world, model } = ctx;
      const r = model.current;
      if (existsSync(`${world.paths[r]}.away`)) renameSync(`${world.paths[r]}.away`, world.paths[r]);
      model.away.delete(r);
      await world.qbit.api('torrents/recheck', { hashes: 'all' });
      await waitFor('qBittorrent to find the files', async () => (await torrentsOf(world, r)).every((t) => t.state !== 'missingFiles'), ACTION_TIMEOUT_MS, 300);
      model.notSeeding.delete(r);
      const panel = await openStep(world.page, 'upload');
      await settledBoard(ctx);
      // The job's own row offers it while the job is shown; a stored row offers it after that.
      const again = panel.getByTestId('upload-hand-again').or(panel.getByTestId('upload-last-hand-again'));
      if ((await again.count()) === 0) return 'no row offers handing the torrent over again';
      await again.first().click();
      await afterEffects(world.page);
      // A row whose torrent the client took no longer offers it: the row's answer tells the end,
      // not the button, which may be gone.
      const answer = panel.getByTestId('upload-hand-again-answer').or(panel.getByTestId('upload-last-hand-again-answer'));
      const busy = panel.locator('[data-testid$="hand-again"][aria-busy="true"]');
      await waitFor('the hand-over to answer', async () => (await busy.count()) === 0 && (await answer.count()) > 0, ACTION_TIMEOUT_MS, 200);
      const said = (await answer.first().innerText()).trim();
      // Rule 15: the client holds the torrent and, once its check ends, seeds it: the hand-over
      // answered it did not take it only where the client does not.
      if (/did not take it/i.test(said)) {
        const seeds = (t) => Number(t.progress) >= 1 && !/^checking|^queued|^moving|missingFiles|error/.test(t.state);
        const seeding = await waitFor('qBittorrent to end its check', async () => {
          const held = await torrentsOf(world, r);
          return held.length > 0 && held.every(seeds);
        }, ACTION_TIMEOUT_MS, 300).then(() => true, () => false);
        if (seeding) ctx.takenDenied = `the hand-over again answered "${said.slice(0, 120)}", and qBittorrent holds the torrent and seeds it (${JSON.stringify((await torrentsOf(world, r)).map((t) => t.state))})`;
      }
      return `handed over again: ${said.slice(0, 120)}`;
    },
  },
  // A browser's cookie export holding the cookie site's cookies and other sites' pasted for it on
  // the Accounts screen, imported, and its login tested.
  pasteCookies: {
    weight: 1,
    can: () => true,
    async run(ctx) {
      const account = await openAccount(ctx);
      await account.getByRole('button', { name: 'Paste cookies', exact: true }).click();
      await account.getByLabel('cookie file content').fill(cookieExportText());
      await account.getByRole('button', { name: 'Import', exact: true }).click();
      await afterEffects(ctx.world.page);
      // The form goes once the import answered (the entry may move to the configured list).
      const form = ctx.world.page.getByLabel('cookie file content');
      // The entry may leave its list between two looks: a look at a button gone must not wait for it.
      const importButton = account.getByRole('button', { name: 'Import', exact: true });
      await waitFor('the import to answer', async () => (await form.count()) === 0 || ((await importButton.count()) > 0 && !(await importButton.isDisabled({ timeout: 500 }).catch(() => true))), ACTION_TIMEOUT_MS, 100);
      return testAccount(ctx);
    },
  },
  // The same export put in the data root's cookies folder as the cookie site's file by the user
  // (as older versions kept them), the program started again, and the site's login tested.
  cookieFile: {
    weight: 1,
    // The release shown is opened again after the start: not while its files are away.
    can: (m) => !filesAway(m),
    async run(ctx) {
      const { world } = ctx;
      const dir = join(world.sandbox.config, DATA_FOLDER, 'cookies');
      mkdirSync(dir, { recursive: true, mode: 0o700 });
      writeFileSync(join(dir, `${COOKIE_SITE}.txt`), cookieExportText(), { mode: 0o600 });
      await restartProgram(world);
      if (ctx.model.current) await openAgain(ctx);
      return testAccount(ctx);
    },
  },
  // Types another choice of trackers and presses Open.
  trackers: {
    weight: 2,
    can: onFiles,
    draw: (rng) => ({ trackers: pick(rng, [[TRACKERS[0]], [TRACKERS[1]], TRACKERS]) }),
    async run(ctx, { trackers }) {
      const { page } = ctx.world;
      await page.getByTestId('nav-release').click();
      await page.getByTestId('release-trackers').fill(trackers.join(' '));
      await pressOpen(page);
      ctx.model.trackers = trackers;
    },
  },
  // AITHER's Anonymous toggled and saved: a setting no step of LDU reads.
  toggleAnonymous: {
    weight: 1,
    can: () => true,
    async run(ctx) {
      const folds = ['settings-section-Trackers', 'settings-entry-Trackers-Trackers', 'settings-entry-Trackers-Trackers-AITHER'];
      await changeSetting(ctx, folds, 'setting-Trackers-Trackers-AITHER-Anon', toggle);
    },
  },
  // Reloads the page, types the path again and presses Open.
  reload: {
    weight: 2,
    can: onFiles,
    async run(ctx) {
      await ctx.world.page.reload();
      await openAgain(ctx);
    },
  },
  restart: {
    weight: 1,
    can: onFiles,
    async run(ctx) {
      await restartProgram(ctx.world);
      await openAgain(ctx);
    },
  },
  // The film rewritten by another program with other pictures, in place or replaced by a rename.
  rewrite: {
    weight: 1,
    // A film moved away is put back by the user first: a rewrite would stand where it is missed.
    can: (m, act) => !act || !filesAway(m, act.release),
    draw: (rng) => ({ release: pick(rng, FILMS), rename: rng() < 0.5 }),
    async run(ctx, { release, rename }) {
      const { world, model } = ctx;
      const target = world.paths[release];
      world.version = { ...(world.version ?? {}), [release]: ((world.version ?? {})[release] ?? 0) + 1 };
      const source = world.version[release] % 2 === 1 ? await world.films[release].rewrite() : await world.films[release].made;
      const shown = release === model.current ? await stepBoard(world.page) : {};
      if (rename) {
        copyFileSync(source, `${target}.part`);
        renameSync(`${target}.part`, target);
      } else {
        copyFileSync(source, target);
      }
      world.placed.add(release);
      model.final[release] = null;
      // The other program's write is followed, not foreseen: a preview that read done over the old
      // bytes is given the moment the program needs to hear of the change before the user acts.
      if (!['done', 'blocked', 'warned'].includes(shown.metadata?.state)) return undefined;
      const since = Date.now();
      const followed = await waitFor('the preview to stop reading done', async () => !['done', 'blocked', 'warned'].includes((await stepBoard(world.page)).metadata?.state), FILE_FOLLOWED_MS, 100).then(() => true, () => false);
      if (!followed) throw new Error(`rule 1: Metadata still reads done ${FILE_FOLLOWED_MS} ms after its file was replaced`);
      return `the screen followed in ${Date.now() - since} ms`;
    },
  },
  // Looks at the Screenshots panel: what it ticks is the final choice the walk holds.
  shotsLook: {
    weight: 1,
    can: opened,
    async run(ctx) {
      const panel = await openStep(ctx.world.page, 'screenshots');
      // The panel reads what it lists as it opens: it is looked at once that read has answered.
      await shotsRead(ctx, panel);
      const cards = await shotCards(panel);
      ctx.panelChoice = {
        ticked: new Set(cards.filter((c) => c.final).map((c) => c.digest)),
        count: Number(await panel.getByTestId('shots-final-count').innerText()),
        words: await stepWords(ctx.world.page, 'screenshots'),
      };
    },
  },
  // The Blu-ray's playlists: one of them chosen alone and saved.
  playlists: {
    weight: 6,
    can: isOpen('bluray'),
    draw: (rng) => ({ playlist: pick(rng, PLAYLISTS) }),
    async run(ctx, { playlist }) {
      const { page } = ctx.world;
      const m = ctx.model;
      const panel = await openStep(page, 'playlists');
      const rows = panel.getByTestId('playlist-row');
      await waitFor('the playlists', async () => (await rows.count()) === PLAYLISTS.length, ACTION_TIMEOUT_MS, 200);
      for (const file of PLAYLISTS) {
        const box = panel.locator(`[data-testid="playlist-row"][data-file="${file}"]`).getByRole('checkbox');
        if ((await box.isChecked()) !== (file === playlist)) await box.setChecked(file === playlist);
      }
      const save = panel.getByTestId('playlists-save');
      if (await save.isDisabled()) return 'nothing to save';
      await save.click();
      await panel.getByTestId('playlists-notice').filter({ hasText: playlist }).waitFor({ timeout: ACTION_TIMEOUT_MS });
      if (m.playlist[m.current] !== playlist) {
        m.playlist[m.current] = playlist;
        // Frames of the other playlist are no choice of this one.
        m.final[m.current] = null;
      }
    },
  },
  // The DVD's menus captured; the model takes the pictures of the menus the panel then lists.
  menus: {
    weight: 4,
    can: isOpen('dvd'),
    async run(ctx) {
      const { page } = ctx.world;
      const m = ctx.model;
      const panel = await openStep(page, 'menus');
      const capture = panel.getByTestId('menus-capture');
      if (await capture.isDisabled()) return 'Capture menus cannot be pressed';
      await pressAndWait(page, capture);
      await settledBoard(ctx);
      // The menu pictures the panel lists once the capture has ended: a capture the step reads
      // done has pictures for it to list.
      const cards = panel.locator('.card img[alt]');
      if ((await stepOf(page, 'menus').getAttribute('data-state')) === 'done') await waitFor('the menu pictures', async () => (await cards.count()) > 0, ACTION_TIMEOUT_MS, 100);
      const paths = await cards.evaluateAll((els) => els.map((el) => el.getAttribute('alt')));
      m.menus[m.current] = new Set(paths.map(fileDigest).filter(Boolean));
      return `${paths.length} menu images`;
    },
  },
  // How many screenshots must reach the image host before an upload (a setting the Images step,
  // the dry run and the upload read), set to none or to two.
  minUploads: {
    weight: 1,
    can: () => true,
    draw: (rng) => ({ count: pick(rng, [0, 2]) }),
    async run(ctx, { count }) {
      await changeSetting(ctx, SCREENSHOT_FOLDS, SCREENSHOT_FIELD('MinSuccessfulUploads'), (input) => input.fill(String(count)));
    },
  },
  // Whether the screens tell of a new version: a setting no step reads, so none is to run again.
  updateNotice: {
    weight: 1,
    can: () => true,
    async run(ctx) {
      const { before, after } = await changeSetting(ctx, MAIN_FOLDS, MAIN_FIELD('UpdateNotification'), toggle, { steps: true });
      ctx.unreadSetting = { name: 'update notification', before, after };
    },
  },
  hostFailsOnce: {
    weight: 1,
    can: () => true,
    async run(ctx) {
      ctx.world.fakes.pixhost.failNext = 1;
      ctx.model.hostFailed = true;
    },
  },
  siteFailsOnce: {
    weight: 1,
    can: () => true,
    draw: (rng) => ({ tracker: pick(rng, TRACKERS) }),
    async run(ctx, { tracker }) {
      ctx.world.sites[tracker].failNext = 1;
      ctx.model.failArmed.add(tracker);
    },
  },
  // The site takes the next upload and the connection is cut before its answer.
  siteCutsOnce: {
    weight: 1,
    can: () => true,
    draw: (rng) => ({ tracker: pick(rng, TRACKERS) }),
    async run(ctx, { tracker }) {
      ctx.world.sites[tracker].cutNext = 1;
    },
  },
  // The site starts banning the release group (every release of the walk is of it), or stops; a day passes,
  // so the program's copy of the list, refreshed at most once a day, is gone.
  ban: {
    weight: 1,
    can: () => true,
    draw: (rng) => ({ tracker: pick(rng, TRACKERS) }),
    async run(ctx, { tracker }) {
      const site = ctx.world.sites[tracker];
      const banning = site.bannedGroups.length === 0;
      site.bannedGroups = banning ? [GROUP] : [];
      for (const file of findFiles(ctx.world.sandbox.root, `${tracker}_banned_groups.json`)) rmSync(file, { force: true });
      return banning ? 'banned' : 'no longer banned';
    },
  },
  // qBittorrent stopped (it holds its connections and answers nothing), or started again; a
  // stop drawn by a seed lasts `actions` more actions, after which qBittorrent goes on by itself.
  qbit: {
    weight: 1,
    can: () => true,
    draw: () => ({ actions: 2 }),
    async run(ctx, { actions = 0 }) {
      const { model } = ctx;
      setQbitStopped(ctx, !model.qbitStopped);
      model.qbitLeft = model.qbitStopped ? actions : 0;
    },
  },
};

/** Stops qBittorrent (SIGSTOP: it keeps its connections and answers nothing) or lets it go on. */
export function setQbitStopped(ctx, stopped) {
  const { world, model } = ctx;
  model.qbitStopped = stopped;
  world.qbitStopped = stopped;
  if (!world.qbit.signal(stopped ? 'SIGSTOP' : 'SIGCONT')) {
    // qBittorrent went away: the walk ends there, with how it ended and what its log last said.
    world.qbitStopped = false;
    throw new Error(`qBittorrent is gone: ${world.qbit.lastWords() ?? 'it took no signal'}`);
  }
}

/**
 * The sequence of actions a seed stands for, drawn as far as the walk can tell which can be done
 * (an action of an opened release waits for an Open).
 */
export function drawSequence(seed, length) {
  const rng = mulberry32(seed);
  const names = Object.keys(ACTIONS);
  // What the sequence drawn so far may have done: the actions that need an upload or a move
  // before them are drawn after one, so that they are done, not skipped.
  const drawn = { current: null, uploaded: new Set(), moved: new Set() };
  const seq = [];
  while (seq.length < length) {
    const can = names.filter((n) => ACTIONS[n].can(drawn));
    const total = can.reduce((s, n) => s + ACTIONS[n].weight, 0);
    let x = rng() * total;
    const name = can.find((n) => (x -= ACTIONS[n].weight) < 0) ?? can.at(-1);
    const act = { name, ...(ACTIONS[name].draw?.(rng, drawn) ?? {}) };
    if (name === 'open') drawn.current = act.release;
    if ((name === 'upload' || name === 'killDuringUpload') && drawn.current) drawn.uploaded.add(drawn.current);
    if (name === 'clientMoves') drawn.moved.add(drawn.current);
    if (name === 'clientMends') drawn.moved.delete(drawn.current);
    seq.push(act);
  }
  return seq;
}

/** A small, fast generator of numbers in [0, 1) from a 32-bit seed. */
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** An action in words, for the report of a failing sequence. */
export function describeAction(a) {
  const params = Object.entries(a)
    .filter(([k, v]) => k !== 'name' && v !== null && v !== false)
    .map(([k, v]) => `${k}=${Array.isArray(v) ? v.join('+') : v}`);
  return params.length ? `${a.name}(${params.join(', ')})` : a.name;
}
