// What a user does on the release screen, one action each, done on the screen as a user does it
// (files and peers changed as the user's other programs would). Each action says when it can be
// done in the model's eyes (`can`), draws what it needs from the walk's random numbers (`draw`,
// kept in the sequence so a replay does the same), does it (`run`) and tells the model what was
// done. An action whose moment has not come in a shortened replay is passed over.
import { copyFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { openStep, waitFor } from './release-kit.mjs';
import { checkPanelChoice, fileDigest } from './walk-model.mjs';
import { FILMS, GROUP, PLAYLISTS, RELEASES, TRACKERS, placeRelease, restartProgram } from './walk-world.mjs';

// Jobs over a sanitizer build on a busy machine: long bounds that only end a hung action.
export const ACTION_TIMEOUT_MS = 180_000;
const STARTS_MS = 3_000;
const OWN_WORDS = 'Written by hand on the walk';
// How long a panel may take to read what it shows (the film's length, what Images would upload).
const PANEL_READS_MS = 8_000;
// How long the screen may take to follow a file another program replaced (the program reads an
// unwatched release's files again every few seconds).
const FILE_FOLLOWED_MS = 15_000;
// How long the Screenshots panel may take to show what the program holds once it is opened.
const PANEL_AGREES_MS = 5_000;
// How long the step list is given to draw the answer of a settings save.
const SETTLES_MS = 1_500;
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

/** Presses a button that starts work and waits until that work is over (the button busy, then not). */
async function pressAndWait(page, button) {
  await button.click();
  await page.waitForFunction((el) => el.getAttribute('aria-busy') === 'true', await button.elementHandle(), { timeout: STARTS_MS }).catch(() => undefined);
  await waitFor('the work to end', async () => (await button.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 200);
}

async function typeIdsOf(page, release) {
  const film = RELEASES[release].film;
  await page.getByTestId('release-ids').evaluate((el) => {
    el.open = true;
  });
  await page.getByTestId('id-override-TMDBID').fill(String(film.tmdbId));
  await page.getByTestId('id-override-IMDBID').fill(film.imdbText);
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
 * The frames the panel lists once its reads have settled: a panel just opened (after a restart, in
 * a second tab) draws what it read first and then what it read last, so the list is taken when it
 * has stayed the same for a few polls.
 */
async function settledFramePaths(panel) {
  let last = null;
  let same = 0;
  const deadline = Date.now() + PANEL_READS_MS;
  for (;;) {
    const paths = await panel.getByTestId('shot-card').evaluateAll((els) => els.map((el) => el.dataset.path));
    const key = paths.join('\n');
    same = key === last ? same + 1 : 0;
    last = key;
    if (same >= 3 || Date.now() > deadline) return paths;
    await new Promise((r) => setTimeout(r, 200));
  }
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
const isOpen = (kind) => (m) => m.current !== null && RELEASES[m.current].kind === kind;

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
  if (!steps || !ctx.model.current) return { before, after: {} };
  // The steps are drawn again from the program's answer to the save.
  await page.waitForTimeout(SETTLES_MS);
  return { before, after: await stepBoard(page).catch(() => ({})) };
}

/** Reopens the release shown after the page lost it (a reload, a restart), typing nothing but its path. */
async function openAgain(ctx) {
  await readTrackers(ctx);
  await typePath(ctx, ctx.model.current);
  await pressOpen(ctx.world.page);
}

export const ACTIONS = {
  // Types a release's path, perhaps its ids and an Edition, and presses Open.
  open: {
    weight: 4,
    can: () => true,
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
    can: opened,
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
    can: opened,
    draw: (rng) => ({ count: 2 + Math.floor(rng() * 3) }),
    async run(ctx, { count }) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'screenshots');
      await panel.getByTestId('shots-spread-count').fill(String(count));
      const spread = panel.getByTestId('shots-spread');
      // The plan (the film's length) is read as the panel opens: spreading waits for it.
      await waitFor('the plan', async () => !(await spread.isDisabled()), PANEL_READS_MS, 100).catch(() => undefined);
      if (!(await spread.isDisabled())) await spread.click();
      const capture = panel.getByTestId('shots-capture');
      await waitFor('Capture to be offered', async () => !(await capture.isDisabled()), STARTS_MS, 100).catch(() => undefined);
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
      const paths = await settledFramePaths(panel);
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
      // The candidates are read as the panel opens: the button waits for them.
      await waitFor('Images to be offered', async () => !(await upload.isDisabled()) && (await panel.getByTestId('image-candidate').count()) > 0, PANEL_READS_MS, 100).catch(() => undefined);
      if (await upload.isDisabled()) return 'Images cannot be pressed';
      await pressAndWait(ctx.world.page, upload);
    },
  },
  // Opens the Images panel and only looks at it.
  imagesLook: {
    weight: 1,
    can: opened,
    async run(ctx) {
      await openStep(ctx.world.page, 'images');
      await ctx.world.page.waitForTimeout(500);
    },
  },
  description: {
    weight: 2,
    can: opened,
    async run(ctx) {
      const panel = await openStep(ctx.world.page, 'description');
      const build = panel.getByTestId('desc-build');
      if (await build.isDisabled()) return 'Build cannot be pressed';
      await pressAndWait(ctx.world.page, build);
    },
  },
  dryrun: {
    weight: 3,
    can: opened,
    async run(ctx) {
      const { page } = ctx.world;
      const m = ctx.model;
      const panel = await openStep(page, 'dryrun');
      await panel.getByTestId('dryrun-noseed').check();
      const before = await stepBoard(page);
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
    can: opened,
    async run(ctx) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'dryrun');
      const run = panel.getByTestId('dryrun-run');
      if (await run.isDisabled()) return 'Dry run cannot be pressed';
      await run.click();
      const cancel = panel.getByTestId('dryrun-cancel');
      const canceled = await cancel.click({ timeout: STARTS_MS }).then(() => true, () => false);
      await waitFor('the dry run to end', async () => (await run.getAttribute('aria-busy')) !== 'true', ACTION_TIMEOUT_MS, 200);
      return canceled ? 'canceled' : 'over before the cancel';
    },
  },
  // A second tab on the same release: its path typed, Open, a dry run pressed there; then closed.
  secondTab: {
    weight: 1,
    can: opened,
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
    can: opened,
    async run(ctx) {
      const { page } = ctx.world;
      const panel = await openStep(page, 'upload');
      const run = panel.getByTestId('upload-run');
      const before = await stepBoard(page);
      await page.waitForTimeout(300);
      if (await run.isDisabled()) {
        const blocked = (await panel.getByTestId('upload-blocked').count()) > 0 ? await panel.getByTestId('upload-blocked').innerText() : '';
        ctx.lastRun = { kind: 'upload', before, after: before, words: blocked };
        return 'Upload not offered';
      }
      const progress = panel.getByTestId('upload-progress');
      const job = await progress.getAttribute('data-job');
      ctx.model.uploadPress = { release: ctx.model.current, dryRunDone: before.dryrun?.state === 'done' };
      await run.click();
      const confirm = panel.getByTestId('upload-confirm');
      await confirm.waitFor({ timeout: ACTION_TIMEOUT_MS });
      ctx.lastConfirmation = { text: await panel.getByTestId('upload-confirmation').innerText(), button: (await confirm.innerText()).trim() };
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
      await waitFor('the upload to end', async () => ['done', 'warned', 'failed', 'canceled'].includes(await progress.getAttribute('data-state')), ACTION_TIMEOUT_MS, 200);
      ctx.lastRun = { kind: 'upload', before, after: await stepBoard(page), words: await stepWords(page, 'upload') };
    },
  },
  // Types another choice of trackers and presses Open.
  trackers: {
    weight: 2,
    can: opened,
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
    can: opened,
    async run(ctx) {
      await ctx.world.page.reload();
      await openAgain(ctx);
    },
  },
  restart: {
    weight: 1,
    can: opened,
    async run(ctx) {
      await restartProgram(ctx.world);
      await openAgain(ctx);
    },
  },
  // The film rewritten by another program with other pictures, in place or replaced by a rename.
  rewrite: {
    weight: 1,
    can: () => true,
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
      const look = async () => {
        const cards = await shotCards(panel);
        return {
          ticked: new Set(cards.filter((c) => c.final).map((c) => c.digest)),
          count: Number(await panel.getByTestId('shots-final-count').innerText()),
          words: await stepWords(ctx.world.page, 'screenshots'),
        };
      };
      // The panel reads what it lists as it opens: it is looked at until it agrees with the
      // walk, or until a reader would have given up on it.
      const agrees = (seen) => checkPanelChoice(ctx.model, ctx.model.current, seen.ticked, seen.count, seen.words).length === 0;
      let seen = await look();
      const until = Date.now() + PANEL_AGREES_MS;
      while (!agrees(seen) && Date.now() < until) {
        await ctx.world.page.waitForTimeout(250);
        seen = await look();
      }
      ctx.panelChoice = seen;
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
      await capture.click();
      await page.locator('[data-testid="step-menus"][data-state="running"]').waitFor({ timeout: STARTS_MS }).catch(() => undefined);
      await waitFor('the menu capture to end', async () => !['running', 'idle'].includes(await stepOf(page, 'menus').getAttribute('data-state')), ACTION_TIMEOUT_MS, 200);
      await page.waitForTimeout(500);
      const paths = await panel.locator('.card img[alt]').evaluateAll((els) => els.map((el) => el.getAttribute('alt')));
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
  const drawn = { current: null };
  const seq = [];
  while (seq.length < length) {
    const can = names.filter((n) => ACTIONS[n].can(drawn));
    const total = can.reduce((s, n) => s + ACTIONS[n].weight, 0);
    let x = rng() * total;
    const name = can.find((n) => (x -= ACTIONS[n].weight) < 0) ?? can.at(-1);
    const act = { name, ...(ACTIONS[name].draw?.(rng, drawn) ?? {}) };
    if (name === 'open') drawn.current = act.release;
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
