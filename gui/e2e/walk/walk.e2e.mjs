// Fixed walks of user actions on the release screen, each on a fresh program and data root, every
// rule checked after every action against the walk's own model (walk-model.mjs): sequences that
// walk the roads where faults were found, and a few seeds. A failing walk prints its sequence and
// what broke, and keeps screenshots of its last actions. Here rule 6 only catches a read call that
// hangs, or waits on the client's time-out twice, while qBittorrent answers nothing; the bench
// (walk-bench.mjs) holds reads to one second.
//
//   node walk.e2e.mjs <path to the pomex program> <path to make_e2e_discs> [<output folder>]
//   POMEX_WALK_ONLY      the name of one walk to run
//   POMEX_WALK_SEQUENCE  a sequence as a failure printed it (JSON), run instead of the fixed walks
//   POMEX_WALK_CONCURRENCY  how many walks run at once (2)
//   POMEX_WALK_PENDING   "all" (or names of faults, comma-separated) to run walks waiting for a mend
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, loadBrowserKit, makeSandbox } from '../kit/harness.mjs';
import { programMakerAndOutput } from '../kit/release-kit.mjs';
import { drawSequence } from './walk-actions.mjs';
import { report, runSequence } from './walk.mjs';
import { makeFilms } from './walk-world.mjs';

const OVERALL_LIMIT_MS = 30 * 60_000;
// A read that waits on the client's 5 s timeout twice, or hangs, breaks rule 6 here; a read of
// the stored records answers in milliseconds, so this only tells a wait on the client.
const SLOW_READ_MS = 9_000;
const { bin, maker, outputDir } = programMakerAndOutput('walk.e2e.mjs', 'walk');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

const open = (release, more = {}) => ({ name: 'open', release, ids: true, edition: null, ...more });

/**
 * Faults the walks below find whose mends have not landed yet: a walk marked `pending` with one of
 * these is skipped. A mend merged, its fault goes from this set and its walk runs in every test.
 */
export const AWAITING_MENDS = new Set([]);
// Rules that break on walks of their own and on others while their fault awaits its mend: held
// back from the walks not marked for that fault until then.
const RULES_OF_FAULTS = { 'description not as sent': '9' };
const asked = (process.env.POMEX_WALK_PENDING ?? '').split(',').map((x) => x.trim());
const stillAwaited = (fault) => AWAITING_MENDS.has(fault) && !asked.includes('all') && !asked.includes(fault);
const heldBack = (walk) => new Set(Object.entries(RULES_OF_FAULTS).filter(([fault]) => fault !== walk.pending && stillAwaited(fault)).map(([, rule]) => rule));

/** The fixed walks: a name, and its sequence (or the seed and length it is drawn from). */
export const WALKS = [
  {
    // Two captures, three of the new frames chosen, a reload in the middle: the panel, the step
    // and the dry run's description name one set of pictures.
    name: 'one final choice after a reload',
    seq: [
      open('A'),
      { name: 'trackers', trackers: ['LDU'] },
      { name: 'metadata' },
      { name: 'capture', count: 3 },
      { name: 'capture', count: 4 },
      { name: 'choose', mask: 7, fresh: true },
      { name: 'description' },
      { name: 'dryrun' },
      { name: 'toggleAnonymous' },
      { name: 'dryrun' },
      open('A', { ids: false, edition: 'Extended' }),
      { name: 'dryrun' },
      { name: 'imagesLook' },
      { name: 'reload' },
      { name: 'dryrun' },
      { name: 'shotsLook' },
    ],
  },
  {
    // Ids and an Edition typed for one film, then another film opened with nothing typed.
    name: 'typed inputs stay with their release',
    seq: [open('A', { edition: 'Extended' }), { name: 'metadata' }, { name: 'upload' }, open('B', { ids: false }), { name: 'metadata' }, { name: 'upload' }],
  },
  {
    // The film rewritten with other pictures and captured again at the same times.
    name: 'a re-captured frame goes out as itself',
    seq: [
      open('A'),
      { name: 'metadata' },
      { name: 'capture', count: 3 },
      { name: 'images' },
      { name: 'rewrite', release: 'A', rename: false },
      { name: 'metadata' },
      { name: 'capture', count: 3 },
      { name: 'images' },
      { name: 'upload' },
    ],
  },
  {
    // An upload cut after AITHER took it, then AITHER banning the group: LDU without AITHER.
    name: 'a tracker left out hides nothing it was sent',
    seq: [
      open('A'),
      { name: 'trackers', trackers: ['AITHER', 'LDU'] },
      { name: 'metadata' },
      { name: 'siteCutsOnce', tracker: 'AITHER' },
      { name: 'upload' },
      { name: 'ban', tracker: 'AITHER' },
      { name: 'dryrun' },
      { name: 'upload' },
    ],
  },
  {
    // qBittorrent holding its connections and answering nothing while the page reads.
    name: 'reads answer while qBittorrent is silent',
    seq: [open('A'), { name: 'metadata' }, { name: 'upload' }, { name: 'qbit' }, { name: 'imagesLook' }, { name: 'qbit' }],
  },
  {
    // Found by seed 2000: a capture, the same release opened again with nothing typed.
    name: 'the same release opened again keeps its final choice',
    seq: [open('B', { edition: 'Remastered' }), { name: 'description' }, { name: 'capture', count: 2 }, open('B', { ids: false }), { name: 'shotsLook' }],
  },
  {
    // Found by seed 6007: the image host refusing one picture of a dry run's batch.
    name: 'a picture reaches the image host once when the host fails for a moment',
    seq: [open('A', { edition: 'Extended' }), { name: 'metadata' }, { name: 'capture', count: 4 }, { name: 'hostFailsOnce' }, { name: 'dryrun' }],
  },
  {
    // Found by seed 944022: the image host failing one picture of a dry run's batch for AITHER, the
    // batch for LDU started and the dry run canceled, then the Images step: each picture once.
    name: 'a picture on its way when a dry run is canceled is not sent again',
    seq: [
      { name: 'cookieFile' },
      { name: 'rewrite', release: 'B', rename: true },
      { name: 'open', release: 'B', ids: true, edition: null },
      { name: 'clientPassword', n: 963237 },
      { name: 'dryrun' },
      { name: 'upload' },
      { name: 'siteCutsOnce', tracker: 'LDU' },
      { name: 'metadata' },
      { name: 'choose', mask: 241, fresh: false },
      { name: 'capture', count: 4 },
      { name: 'openFolder' },
      { name: 'toggleAnonymous' },
      { name: 'dupes' },
      { name: 'choose', mask: 49, fresh: true },
      { name: 'capture', count: 2 },
      { name: 'hostFailsOnce' },
      { name: 'dryrunCancel' },
      { name: 'images' },
    ],
  },
  {
    // Found by seed 951002: the film's files moved away by another program after its upload. What
    // reads them (a reload that opens it again, a dry run) waits until they are back; then the
    // release opens and is worked again.
    name: 'a release whose files were moved away is worked again once they are back',
    seq: [
      open('A'),
      { name: 'metadata' },
      { name: 'upload' },
      { name: 'clientMoves' },
      { name: 'reload' },
      { name: 'dryrun' },
      { name: 'shotsLook' },
      { name: 'clientMends' },
      { name: 'reload' },
      { name: 'metadata' },
      { name: 'dryrun' },
    ],
  },
  {
    // Found by seed 3007: a tracker chosen after the preview, whose rules turn the release away.
    name: 'a tracker chosen after the preview is held to its own rules',
    seq: [open('A', { ids: false, edition: 'Extended' }), { name: 'metadata' }, { name: 'trackers', trackers: ['LDU'] }, { name: 'dryrun' }],
  },
  {
    // Found by seed 305: ids typed for the season, the Edition still in its box from the film.
    name: 'an Edition typed for one release stays when ids are typed for the next',
    seq: [open('A', { edition: 'Extended' }), open('TV'), { name: 'metadata' }, { name: 'upload' }],
  },
  {
    // Found by seed 1004: pictures the host took before the first preview, chosen again after it.
    name: 'a picture the host took before the first preview is not sent again',
    seq: [
      open('TV', { edition: 'Uncut' }),
      { name: 'description' },
      { name: 'capture', count: 3 },
      { name: 'images' },
      { name: 'metadata' },
      open('TV', { edition: 'Uncut' }),
      { name: 'capture', count: 2 },
      { name: 'choose', mask: 239, fresh: false },
      { name: 'dryrun' },
    ],
  },
  {
    // Found by seed 931020: the descriptions built (and refused) before the first preview, frames
    // captured on the record that build made, then the preview with the same ids typed.
    name: 'frames captured before the first preview stay the final choice',
    seq: [open('A'), { name: 'description' }, { name: 'capture', count: 4 }, { name: 'metadata' }, { name: 'shotsLook' }],
  },
  {
    // Found by seed 82015: the film replaced by another program after its preview was made.
    name: 'a film replaced after its preview is told to the screen',
    seq: [open('A', { edition: 'Extended' }), { name: 'metadata' }, { name: 'rewrite', release: 'A', rename: true }, { name: 'dryrun' }],
  },
  {
    // Found by seed 92030: a DVD's menus captured again after an upload sent them.
    name: 'menus captured again go out as the links the host gave',
    seq: [open('DVD'), { name: 'metadata' }, { name: 'menus' }, { name: 'upload' }, { name: 'menus' }, { name: 'images' }],
  },
  {
    // Found by seed 880021: a DVD's menus captured after its dry run, then the upload. The dry run
    // then reads to run again (the descriptions carry the menus), so the upload need not send
    // what it showed.
    name: 'menus captured after the dry run send it back',
    seq: [open('DVD'), { name: 'metadata' }, { name: 'dryrun' }, { name: 'menus' }, { name: 'upload' }],
  },
  {
    // Found by seed 880000: qBittorrent stopped over a film rewritten and a Blu-ray opened, then
    // let go on. Should it be gone by then, the walk says how it ended and what its log last said.
    name: 'qBittorrent stopped over a rewrite and an Open goes on after',
    seq: [{ name: 'ban', tracker: 'LDU' }, { name: 'qbit', actions: 2 }, { name: 'rewrite', release: 'A', rename: false }, open('BD')],
  },
  {
    // A Blu-ray's frames captured from its feature, then the extra chosen instead: its dry run
    // links no picture of the feature. A DVD's menus beside its frames, and a TV season after it:
    // each goes out as itself, the DVD's description with its menu screens beside its final choice.
    name: 'discs and a TV season go out as themselves',
    seq: [
      open('BD'),
      { name: 'playlists', playlist: '00000.mpls' },
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'playlists', playlist: '00001.mpls' },
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'dryrun' },
      open('DVD'),
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'menus' },
      { name: 'upload' },
      open('TV'),
      { name: 'metadata' },
      { name: 'upload' },
    ],
  },
  // Two seeds as they were drawn before the walk knew its later actions.
  {
    name: 'seed 4219',
    seq: [
      { name: 'open', release: 'BD', ids: true, edition: 'Limited' },
      { name: 'playlists', playlist: '00001.mpls' },
      { name: 'open', release: 'BD', ids: true, edition: null },
      { name: 'metadata' },
      { name: 'capture', count: 3 },
      { name: 'choose', mask: 155, fresh: false },
      { name: 'siteFailsOnce', tracker: 'AITHER' },
      { name: 'hostFailsOnce' },
      { name: 'open', release: 'BD', ids: false, edition: null },
      { name: 'dryrun' },
    ],
  },
  {
    name: 'seed 2848',
    seq: [
      { name: 'siteCutsOnce', tracker: 'LDU' },
      { name: 'hostFailsOnce' },
      { name: 'open', release: 'DVD', ids: true, edition: 'Theatrical' },
      { name: 'metadata' },
      { name: 'dryrun' },
      { name: 'trackers', trackers: ['AITHER', 'LDU'] },
      { name: 'shotsLook' },
      { name: 'metadata' },
      { name: 'hostFailsOnce' },
      { name: 'dryrun' },
    ],
  },
  {
    // The program killed while the image host holds its answer to the second picture of a batch:
    // the picture it took is not sent again after the restart.
    name: 'a picture the host took before a kill is not sent again',
    pending: 'links lost in a kill',
    seq: [open('A'), { name: 'metadata' }, { name: 'capture', count: 3 }, { name: 'killDuringImages' }, { name: 'images' }],
  },
  {
    // The film uploaded, then its folder opened: the upload of the folder asks first.
    name: 'a film uploaded, then its folder: the second copy is asked for',
    pending: 'second copy unwarned',
    seq: [open('A'), { name: 'metadata' }, { name: 'upload' }, { name: 'openFolder' }, { name: 'metadata' }, { name: 'upload' }],
  },
  {
    // Found by seed 994018: killed while LDU held its answer, then the folder uploaded and killed
    // again. The confirmation of the second upload says LDU may have the files from the first.
    name: 'an upload that got no answer is named before a second copy',
    seq: [open('A'), { name: 'metadata' }, { name: 'killDuringUpload' }, { name: 'openFolder' }, { name: 'metadata' }, { name: 'killDuringUpload' }],
  },
  {
    // Killed after AITHER answered while LDU holds its answer: AITHER reads uploaded after the restart.
    name: 'a site that answered reads uploaded after a kill',
    pending: 'a yes lost in a kill',
    seq: [open('A'), { name: 'metadata' }, { name: 'killDuringUpload' }],
  },
  {
    // Found by seed 932018: a description built by the user, with an Edition typed, then the
    // upload that sends it: the Description step shows what the site received.
    name: 'a description built before the upload shows what the upload sent',
    seq: [open('A', { edition: 'Extended' }), { name: 'metadata' }, { name: 'capture', count: 2 }, { name: 'description' }, { name: 'upload' }],
  },
  {
    // Found by a walk: descriptions built, the program restarted (the build it held is gone),
    // then the upload: the Description step still stands and shows what the site received.
    name: 'a description built before a restart shows what the upload sent',
    seq: [
      open('A', { edition: 'Extended' }),
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'description' },
      { name: 'cookieFile' },
      { name: 'metadata' },
      { name: 'upload' },
    ],
  },
  {
    // Frames added after the dry run, the upload confirmed: the Description step then shows the
    // links the site received.
    name: 'the Description step shows what the upload sent',
    pending: 'description not as sent',
    seq: [open('A'), { name: 'metadata' }, { name: 'capture', count: 3 }, { name: 'upload' }],
  },
  {
    // A dry run, frames captured at more points and all chosen: the confirmation's "linked
    // before" and "uploaded now" are what the image host then receives.
    name: 'the confirmation counts what the image host receives',
    pending: 'counts not as sent',
    seq: [
      open('A'),
      { name: 'metadata' },
      { name: 'capture', count: 3 },
      { name: 'dryrun' },
      { name: 'capture', count: 5 },
      { name: 'choose', mask: 31, fresh: false },
      { name: 'upload' },
    ],
  },
  {
    // A Blu-ray's playlist, another, then the first again, frames captured under each: the
    // frames the host took under the first are not sent again.
    name: 'a playlist chosen again sends no frame twice',
    pending: 'playlist chosen again',
    seq: [
      open('BD'),
      { name: 'playlists', playlist: '00000.mpls' },
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'images' },
      { name: 'playlists', playlist: '00001.mpls' },
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'playlists', playlist: '00000.mpls' },
      { name: 'metadata' },
      { name: 'capture', count: 2 },
      { name: 'images' },
    ],
  },
  {
    // A browser's export of three sites' cookies put in the cookies folder before a start, then
    // pasted for the cookie site on the Accounts screen: the site is sent its own cookies only.
    name: 'a site is sent only its own cookies',
    pending: 'cookies of other sites',
    seq: [{ name: 'cookieFile' }, { name: 'pasteCookies' }],
  },
  {
    // A password holding "#", "/", "?" and "@" typed into qBittorrent's address.
    name: 'a password typed into an address is kept sealed',
    pending: 'password in an address',
    seq: [{ name: 'clientPassword', n: 4242 }, open('A')],
  },
  {
    // A Blu-ray opened with no playlist chosen and its metadata previewed, then opened in a second
    // tab: that tab shows the Open done before the program's steps, whose Metadata to run again
    // holds the Dry run. The dry run is looked at once the tab draws those steps.
    name: 'a second tab follows the steps that hold its dry run',
    seq: [open('BD', { ids: false }), { name: 'metadata' }, { name: 'secondTab' }],
  },
];

/** Whether a walk waits for a mend; POMEX_WALK_PENDING runs such walks all the same. */
const awaited = (walk) => walk.pending !== undefined && stillAwaited(walk.pending);

// Two walks at a time: a walk mostly waits on its program and fakes, each has its own world.
const CONCURRENCY = Number(process.env.POMEX_WALK_CONCURRENCY ?? 2);

describe('walks of user actions hold the rules after every action', { concurrency: CONCURRENCY }, () => {
  const filmsBox = makeSandbox();
  let browser = null;
  let films = null;

  before(async () => {
    rmSync(outputDir, { recursive: true, force: true });
    browser = await launchBrowser(chromium, chromiumPath, filmsBox);
    films = makeFilms(join(filmsBox.root, 'films'), maker);
  });

  after(async () => {
    await browser?.close();
    filmsBox.remove();
  });

  const only = process.env.POMEX_WALK_ONLY;
  const given = process.env.POMEX_WALK_SEQUENCE;
  const walks = given ? [{ name: 'the sequence given', seq: JSON.parse(given) }] : WALKS.filter((w) => !only || w.name === only);
  for (const walk of walks) {
    it(walk.name, { skip: awaited(walk) ? `waits for the mend of "${walk.pending}"` : false }, async () => {
      const seq = walk.seq ?? drawSequence(walk.seed, walk.length);
      const lines = [];
      const { failure } = await runSequence(seq, {
        kit: { bin, browser },
        films,
        shotsDir: join(outputDir, walk.name.replaceAll(/[^a-z0-9]+/gi, '-')),
        slowReadMs: SLOW_READ_MS,
        // A walk of a fault is held to its own rule; none to those of other faults awaiting mends.
        rulesOff: heldBack(walk),
        log: (l) => lines.push(l),
      });
      if (process.env.POMEX_WALK_VERBOSE) console.log(lines.join('\n'));
      if (failure) {
        const output = (failure.output ?? '').split('\n').filter((l) => !/ INFO: endpoints: /.test(l)).slice(-40).join('\n');
        assert.fail(`${report(walk.seed !== undefined ? `seed ${walk.seed}` : `"${walk.name}"`, seq, failure)}\n--- the walk ---\n${lines.join('\n')}\n--- pomex output ---\n${output}`);
      }
    });
  }
});
