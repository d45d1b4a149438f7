// The walk: a sequence of user actions done on a fresh program and data root, every rule checked
// after every action against the walk's own model; and its shrinker, which drops actions from a
// failing sequence while a replay on a fresh world still breaks the same rule.
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { callMethod } from '../kit/harness.mjs';
import { ACTIONS, describeAction, seedingSaid, setQbitStopped, stepBoard } from './walk-actions.mjs';
import {
  checkAnswered,
  checkCookies,
  checkDescriptionShown,
  checkHistory,
  checkPictures,
  checkPanelChoice,
  checkReceived,
  checkSecrets,
  checkSends,
  checkShownWords,
  checkUnreadSetting,
  checkUploadWords,
  newModel,
} from './walk-model.mjs';
import { TRACKERS, startWorld } from './walk-world.mjs';

// How many screenshots of the last actions a failing walk keeps.
const KEPT_SHOTS = 4;
// A read call that has not answered by then has hung; rule 6 is a fault either way.
const READ_HANG_MS = 60_000;
const STEP_LABELS = { metadata: 'Metadata', screenshots: 'Screenshots', images: 'Images', menus: 'Menus', description: 'Description', dupes: 'Duplicates' };
const RUN_STEPS = { 'dry run': 'dryrun', upload: 'upload', description: 'description' };

/**
 * Rule 1 over the dry run or upload just pressed: a step that read done before the press is not
 * what the run then refuses.
 */
function checkTaken(run) {
  if (!run) return [];
  const id = RUN_STEPS[run.kind];
  const ended = run.after[id]?.state;
  if (['done', 'warned'].includes(ended) && run.kind !== 'upload') return [];
  const words = [run.words, ...Object.values(run.entries ?? {}).map((e) => (e.status === 'ready' ? '' : e.status))].join(' ');
  // A refusal sends the user to a step (to run again, or where it is "mended at"): one that read done.
  return Object.entries(STEP_LABELS)
    .filter(([step, label]) => step !== id && run.before[step]?.state === 'done' && new RegExp(`\\b${label}\\b[^.]*\\b(again|not done|stale|first)\\b|\\bmended at ${label}\\b`, 'i').test(words))
    .map(([step, label]) => `1: ${label} read done before the ${run.kind} was pressed, and the ${run.kind} then reads "${words.trim().slice(0, 200)}"`);
}

/** Times a read call; answers [ms, error]. A call that never answers counts as the hang bound. */
async function timedRead(app, method, ...args) {
  const started = Date.now();
  let timer;
  const hang = new Promise((resolve) => {
    timer = setTimeout(() => resolve('hang'), READ_HANG_MS);
  });
  const answer = await Promise.race([callMethod(app, method, ...args).then(() => 'ok', (err) => err), hang]);
  clearTimeout(timer);
  return [Date.now() - started, answer];
}

/** Every rule after an action; answers the faults found. */
async function checkAll(ctx, act, slowReadMs) {
  const { world, model } = ctx;
  const faults = [];
  const text = await world.page.locator('body').innerText().catch(() => '');
  faults.push(...checkShownWords(text));
  if (model.qbitStopped && model.current) {
    // Both at once, as the page asks them.
    const reads = [['ListHistory', []], ['GetHistoryOverview', [world.paths[model.current]]]];
    const timed = await Promise.all(reads.map(([method, args]) => timedRead(world.app, method, ...args)));
    reads.forEach(([method], i) => {
      const [ms, answer] = timed[i];
      if (answer === 'hang') faults.push(`6: ${method} did not answer within ${READ_HANG_MS} ms while qBittorrent answers nothing`);
      else if (ms > slowReadMs) faults.push(`6: ${method} took ${ms} ms while qBittorrent answers nothing (at most ${slowReadMs} ms)`);
    });
    // The reads below would wait as long: the walk ends here.
    if (faults.length > 0) return faults;
  }
  // What the sites received since the last look, before the look takes it in.
  const sent = TRACKERS.flatMap((t) => world.sites[t].uploads.slice(model.siteSeen[t]).map((u) => String(u.fields.description ?? '')));
  faults.push(...checkReceived(model, world));
  faults.push(...checkSends(model, ctx.sends));
  faults.push(...checkCookies(world));
  faults.push(...checkDescriptionShown(ctx.descriptionShown, sent, world.fakes.pixhost));
  if (model.current) {
    const overview = await callMethod(world.app, 'GetHistoryOverview', world.paths[model.current]).catch(() => null);
    if (overview) faults.push(...checkHistory(model, model.current, overview));
    const board = await stepBoard(world.page).catch(() => ({}));
    if (board.upload) faults.push(...checkUploadWords(model, model.current, board.upload.words));
    faults.push(...checkAnswered(model, model.current, board, overview));
  }
  // Rule 14: while qBittorrent misses a release's files, nothing of a site holding it reads seeding.
  if (ctx.stillSeeding) faults.push(...ctx.stillSeeding.map((w) => `14: qBittorrent misses the files, and ${w}`));
  else for (const r of model.notSeeding) faults.push(...(await seedingSaid(ctx, r)).map((w) => `14: qBittorrent misses the files of release ${r}, and ${w}`));
  if (ctx.takenDenied) faults.push(`15: ${ctx.takenDenied}`);
  if (model.secrets.length > 0) {
    const boxes = await world.page.locator('input, textarea').evaluateAll((els) => els.map((el) => el.value).join('\n')).catch(() => '');
    const config = await callMethod(world.app, 'GetConfig').catch(() => '');
    faults.push(...checkSecrets(model, { pageText: `${text}\n${boxes}`, config: typeof config === 'string' ? config : JSON.stringify(config), output: world.app.output(), sandbox: world.sandbox }));
  }
  if (['dryrun', 'secondTab', 'upload', 'description', 'killDuringUpload'].includes(act.name)) faults.push(...checkTaken(ctx.lastRun));
  if (ctx.lastRun?.entries) {
    for (const [t, e] of Object.entries(ctx.lastRun.entries)) faults.push(...checkPictures(model, model.current, e.description, world.fakes.pixhost, `the dry run's description for ${t}`));
  }
  if (ctx.unreadSetting) faults.push(...checkUnreadSetting(ctx.unreadSetting));
  if (act.name === 'shotsLook' && ctx.panelChoice) faults.push(...checkPanelChoice(model, model.current, ctx.panelChoice.ticked, ctx.panelChoice.count, ctx.panelChoice.words));
  ctx.lastRun = null;
  ctx.panelChoice = null;
  ctx.unreadSetting = null;
  ctx.sends = null;
  ctx.descriptionShown = null;
  ctx.stillSeeding = null;
  ctx.takenDenied = null;
  return faults;
}

/** Keeps the page's picture after action `i`, and only the last few. */
async function keepShot(world, dir, i, act) {
  await world.page.screenshot({ path: join(dir, `${String(i).padStart(3, '0')}-${act.name}.png`), fullPage: true }).catch(() => undefined);
  const shots = readdirSync(dir).filter((f) => f.endsWith('.png')).sort();
  for (const old of shots.slice(0, Math.max(0, shots.length - KEPT_SHOTS))) rmSync(join(dir, old), { force: true });
}

/**
 * Does the sequence on a fresh world. Answers { failure, done, counts }: the first action after
 * which a rule broke (its index, the faults), the actions done, and how many of each were done.
 */
export async function runSequence(seq, { kit, films, shotsDir, slowReadMs, rulesOff = new Set(), log = () => {} }) {
  rmSync(shotsDir, { recursive: true, force: true });
  mkdirSync(shotsDir, { recursive: true });
  const world = await startWorld({ bin: kit.bin, browser: kit.browser, films });
  const ctx = { world, model: newModel() };
  const counts = {};
  try {
    for (let i = 0; i < seq.length; i++) {
      const act = seq[i];
      const action = ACTIONS[act.name];
      if (!action.can(ctx.model, act)) continue;
      let faults;
      try {
        const started = Date.now();
        const note = await action.run(ctx, act);
        const ran = Date.now() - started;
        counts[act.name] = (counts[act.name] ?? 0) + 1;
        // Rules held back (their fault known, its mend not merged) are not held to here.
        faults = (await checkAll(ctx, act, slowReadMs)).filter((f) => !rulesOff.has(f.split(':')[0]));
        log(`  ${i}: ${describeAction(act)}${note ? ` (${note})` : ''} [${ran} ms, checked in ${Date.now() - started - ran} ms]`);
      } catch (err) {
        faults = [`0: ${describeAction(act)} could not be done: ${String(err.message ?? err).split('\n')[0]}`];
      }
      await keepShot(world, shotsDir, i, act);
      if (ctx.model.qbitStopped && act.name !== 'qbit' && ctx.model.qbitLeft > 0 && --ctx.model.qbitLeft === 0) {
        try {
          setQbitStopped(ctx, false);
        } catch (err) {
          faults.push(`0: ${String(err.message ?? err)}`);
        }
      }
      if (world.pageErrors.length > 0) faults.push(`7: the page threw: ${world.pageErrors.join(' | ')}`);
      if (faults.length > 0) return { failure: { index: i, faults, output: world.app.output() }, counts };
    }
    return { failure: null, counts };
  } finally {
    await world.stop();
  }
}

/** The rules a failure breaks, by number. */
const rulesOf = (failure) => new Set(failure.faults.map((f) => f.split(':')[0]));

/**
 * The shortest sequence found that still breaks one of the rules the failure broke, by dropping
 * runs of actions (halves first, then smaller) and replaying each try on a fresh world, within
 * `budgetMs`. Answers { seq, failure, replays }.
 */
export async function shrink(seq, failure, options, budgetMs) {
  const until = Date.now() + budgetMs;
  const rules = rulesOf(failure);
  let best = seq.slice(0, failure.index + 1);
  let bestFailure = failure;
  let replays = 0;
  for (let chunk = Math.max(1, Math.floor(best.length / 2)); chunk >= 1 && Date.now() < until; chunk = Math.floor(chunk / 2)) {
    for (let start = 0; start < best.length && Date.now() < until; ) {
      const tried = [...best.slice(0, start), ...best.slice(start + chunk)];
      if (tried.length === 0) {
        start += chunk;
        continue;
      }
      replays += 1;
      // Each try keeps its screenshots apart; those of the shortest failing one are kept.
      const tryDir = `${options.shotsDir}-try`;
      const { failure: again } = await runSequence(tried, { ...options, shotsDir: tryDir, log: () => {} }).catch((err) => ({ failure: { index: tried.length - 1, faults: [`0: the world did not start: ${err.message}`] } }));
      if (again && [...rulesOf(again)].some((r) => rules.has(r) && (r !== '0' || rules.size === 1))) {
        rmSync(options.shotsDir, { recursive: true, force: true });
        if (existsSync(tryDir)) renameSync(tryDir, options.shotsDir);
        best = tried.slice(0, again.index + 1);
        bestFailure = again;
        options.log?.(`  shrunk to ${best.length}: ${best.map(describeAction).join(' → ')}`);
      } else {
        start += chunk;
      }
    }
    if (chunk === 1) break;
  }
  rmSync(`${options.shotsDir}-try`, { recursive: true, force: true });
  return { seq: best, failure: bestFailure, replays };
}

/** A failure in words: its seed, the sequence and what broke. */
export function report(label, seq, failure) {
  return [
    `walk ${label} failed after ${failure.index + 1} actions:`,
    ...seq.slice(0, failure.index + 1).map((a, i) => `  ${i}. ${describeAction(a)}`),
    ...failure.faults.map((f) => `  rule ${f}`),
    `  sequence: ${JSON.stringify(seq.slice(0, failure.index + 1))}`,
  ].join('\n');
}
