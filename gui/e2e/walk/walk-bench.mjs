// Walks on fresh random seeds for as long as asked: every failing seed, its shrunk sequence and
// what it broke are appended to a file, and the counts of the actions done are said at the end.
// Here a read call slower than one second while qBittorrent answers nothing is a fault.
//
//   node walk-bench.mjs <path to pomex> <path to make_e2e_discs> [<failures file>] [<output folder>]
//   POMEX_WALK_COUNT    walks to run (200 by default)
//   POMEX_WALK_MINUTES  stop starting walks after this long (no bound by default)
//   POMEX_WALK_LENGTH   actions per walk (24 by default)
//   POMEX_WALK_SEED     the first seed (a random one by default); the next walks take the following ones
//   POMEX_WALK_SHRINK_MINUTES  how long the shrinking of one failure may take (10 by default)
//   POMEX_WALK_RULES_OFF  rules (numbers, comma-separated) not held to: faults already found, so
//                         the walks go on to others
import { appendFileSync, mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadBrowserKit, launchBrowser, makeSandbox } from '../kit/harness.mjs';
import { drawSequence } from './walk-actions.mjs';
import { report, runSequence, shrink } from './walk.mjs';
import { makeFilms } from './walk-world.mjs';

const [bin, maker] = process.argv.slice(2, 4).map((p) => p && resolve(p));
if (!bin || !maker) {
  console.error('usage: node walk-bench.mjs <path to pomex> <path to make_e2e_discs> [<failures file>] [<output folder>]');
  process.exit(2);
}
const failuresFile = resolve(process.argv[4] ?? 'walk-failures.txt');
const outputDir = resolve(process.argv[5] ?? join(process.cwd(), 'e2e-output', 'walk-bench'));
const COUNT = Number(process.env.POMEX_WALK_COUNT ?? 200);
const MINUTES = Number(process.env.POMEX_WALK_MINUTES ?? 0);
const LENGTH = Number(process.env.POMEX_WALK_LENGTH ?? 24);
const FIRST = Number(process.env.POMEX_WALK_SEED ?? Math.floor(Math.random() * 2 ** 31));
const SHRINK_MS = Number(process.env.POMEX_WALK_SHRINK_MINUTES ?? 10) * 60_000;
const RULES_OFF = new Set((process.env.POMEX_WALK_RULES_OFF ?? '').split(',').map((r) => r.trim()).filter(Boolean));
// The bench's measure of rule 6; the fixed seeds of the test suite only catch a hang.
const SLOW_READ_MS = 1000;

// Each qBittorrent started leaves a listener on the process's exit, one per walk.
process.setMaxListeners(0);
const { chromium, chromiumPath } = await loadBrowserKit(2 ** 31 - 1);
const filmsBox = makeSandbox();
const browser = await launchBrowser(chromium, chromiumPath, filmsBox);
const films = makeFilms(join(filmsBox.root, 'films'), maker);
mkdirSync(outputDir, { recursive: true });
const started = Date.now();
const totals = {};
let walks = 0;
let failed = 0;
for (let seed = FIRST; walks < COUNT && (MINUTES <= 0 || Date.now() - started < MINUTES * 60_000); seed++) {
  walks += 1;
  const seq = drawSequence(seed, LENGTH);
  const options = { kit: { bin, browser }, films, shotsDir: join(outputDir, `seed-${seed}`), slowReadMs: SLOW_READ_MS, rulesOff: RULES_OFF, log: (l) => console.log(l) };
  console.log(`walk ${walks}: seed ${seed}`);
  const { failure, counts } = await runSequence(seq, options);
  for (const [k, v] of Object.entries(counts)) totals[k] = (totals[k] ?? 0) + v;
  console.log(`after ${walks} walks (${failed} failed so far), actions done: ${JSON.stringify(totals)}`);
  if (!failure) {
    rmSync(options.shotsDir, { recursive: true, force: true });
    continue;
  }
  failed += 1;
  console.log(`(walk ${walks} failed)`);
  console.log(report(`seed ${seed}`, seq, failure));
  const shrunk = await shrink(seq, failure, { ...options, shotsDir: join(outputDir, `seed-${seed}-shrunk`) }, SHRINK_MS);
  const text = `${report(`seed ${seed} (shrunk in ${shrunk.replays} replays from ${failure.index + 1} actions)`, shrunk.seq, shrunk.failure)}\n\n`;
  console.log(text);
  appendFileSync(failuresFile, text);
}
const minutes = ((Date.now() - started) / 60_000).toFixed(1);
console.log(`${walks} walks from seed ${FIRST} in ${minutes} min, ${failed} failed (written to ${failuresFile}); actions done: ${JSON.stringify(totals)}`);
await browser.close();
filmsBox.remove();
process.exit(failed > 0 ? 1 : 0);
