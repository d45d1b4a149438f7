// The world one walk runs in: a fresh data root, the fakes the program talks to (TMDB/IMDb, the
// pixhost image host, AITHER and LDU as two UNIT3D sites that record what they receive, HDB as a
// site logging in by cookies, a catch-all for every other address; the host and the sites can
// hold an answer until the walk lets it go), a real qbittorrent-nox, the program and a page of a headless
// Chromium. Its releases lie in the media folder qBittorrent downloads to: two films, a TV season
// of two episodes, a Blu-ray folder and a DVD folder with menus (the discs from make_e2e_discs,
// the test kit's builders). Each is made once per process and copied in before the walk first
// opens it, so a replay starts from the same bytes.
import { copyFileSync, cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { FILM, startCatchAllFake, startCookieSiteFake, startImageHostFake, startMetadataFake, startUnit3DFake } from '../kit/fakes.mjs';
import { UI_TIMEOUT_MS, makeSandbox, startProgram, writeSeedSettings } from '../kit/harness.mjs';
import { makeRelease, writeDiscs } from '../kit/media.mjs';
import { startQbittorrent } from '../kit/qbittorrent.mjs';
import { RELEASE_RUN, clientSettingsLines, defaultTrackerSites, loopbackEndpoints, mainSettingsLines, waitFor } from '../kit/release-kit.mjs';

export const TRACKERS = ['AITHER', 'LDU'];
// The tracker that logs in with cookies, on a fake of its own, and a browser's export holding its
// cookies beside other sites' (by the values, each other site's cookies are told apart).
export const COOKIE_SITE = 'HDB';
export const COOKIE_EXPORT = {
  own: [
    ['127.0.0.1', 'uid', 'walk-hdb-uid-4242'],
    ['.hdbits.org', 'pass', 'walk-hdb-pass-0f1e2d'],
  ],
  others: [
    ['.passthepopcorn.me', 'PHPSESSID', 'walk-ptp-session-9a8b7c'],
    ['.passthepopcorn.me', 'passkey', 'walk-ptp-passkey-6d5e4f'],
    ['.example.org', 'tracking', 'walk-elsewhere-3c2b1a'],
  ],
};

/** The export as a browser writes it (Netscape cookies.txt). */
export function cookieExportText() {
  const line = ([domain, name, value]) => [domain, domain.startsWith('.') ? 'TRUE' : 'FALSE', '/', 'FALSE', '0', name, value].join('\t');
  return ['# Netscape HTTP Cookie File', ...[...COOKIE_EXPORT.own, ...COOKIE_EXPORT.others].map(line), ''].join('\n');
}
export const GROUP = 'LOOPB';

/** The second film the metadata fake knows: a Director's Cut, by its file name. */
export const FILM_B = {
  tmdbId: 515151,
  imdbId: 5151515,
  imdbText: 'tt5151515',
  title: 'Loopback Aurora',
  germanTitle: 'Loopback Polarlicht',
  year: 2019,
  overview: 'A cut of its own, longer than the one in cinemas.',
};

/** The show of the TV season: one season of two episodes. */
export const SHOW = {
  tmdbId: 626262,
  imdbId: 6262626,
  imdbText: 'tt6262626',
  title: 'Loopback Signal',
  year: 2022,
  overview: 'Every week the same signal, from a little further away.',
  season: 1,
  episodes: 2,
};

/** The films of the Blu-ray and of the DVD, each with ids of its own. */
export const FILM_BD = { tmdbId: 737373, imdbId: 7373737, imdbText: 'tt7373737', title: 'Loopback Nebula', year: 2018, overview: 'A cloud of packets that never settles.' };
export const FILM_DVD = { tmdbId: 848484, imdbId: 8484848, imdbText: 'tt8484848', title: 'Loopback Harbour', year: 2017, overview: 'Ships that leave port and come back the same day.' };

// The season's episodes, by their file names (each a film of its own pictures).
const SEASON = 'Loopback.Signal.S01.1080p.WEB-DL.AAC2.0.H.264-LOOPB';
const EPISODES = [1, 2].map((n) => ({ name: SEASON.replace('.S01.', `.S01E0${n}.`), look: `hue=h=${60 * n}` }));

/**
 * The releases of a walk: their kind, film, file or folder name, the Edition a user types for
 * each, how often an Open picks it (films most), and the pictures of a film's rewrite.
 */
export const RELEASES = {
  A: { kind: 'film', film: FILM, basename: RELEASE_RUN.basename, edition: 'Extended', weight: 3, look: '' },
  B: { kind: 'film', film: FILM_B, basename: 'Loopback.Aurora.2019.Directors.Cut.1080p.WEB-DL.AAC2.0.H.264-LOOPB', edition: 'Remastered', weight: 3, look: 'hue=h=120' },
  TV: { kind: 'tv', film: SHOW, basename: SEASON, edition: 'Uncut', weight: 1 },
  BD: { kind: 'bluray', film: FILM_BD, basename: 'Loopback.Nebula.2018.BluRay-LOOPB', edition: 'Limited', weight: 1 },
  DVD: { kind: 'dvd', film: FILM_DVD, basename: 'Loopback.Harbour.2017.PAL.DVD-LOOPB', edition: 'Theatrical', weight: 1 },
  // A film's folder, holding the film as it was uploaded: opened only once the film was sent.
  AF: { kind: 'folder', of: 'A', film: FILM, basename: RELEASE_RUN.basename, edition: 'Extended', weight: 0 },
  BF: { kind: 'folder', of: 'B', film: FILM_B, basename: 'Loopback.Aurora.2019.Directors.Cut.1080p.WEB-DL.AAC2.0.H.264-LOOPB', edition: 'Remastered', weight: 0 },
};
/** The releases that are single files another program may rewrite. */
export const FILMS = Object.keys(RELEASES).filter((k) => RELEASES[k].kind === 'film');
// The same film encoded again with other pictures (same name, same length).
const REWRITE_LOOK = 'negate';
// The Blu-ray's playlists: its feature, and an extra playing parts of the same two clips.
export const PLAYLISTS = ['00000.mpls', '00001.mpls'];

/**
 * Starts making each release once, in `cache` (the discs with `maker`, make_e2e_discs), and
 * answers at once { A: { made, rewrite() }, …, TV: { made }, … }: `made` resolves to the release's
 * file or folder, so walks that open none of the slower ones need not wait for them, and a film's
 * rewrite() answers it encoded again with other pictures, made the first time it is asked for.
 */
export function makeFilms(cache, maker) {
  mkdirSync(cache, { recursive: true });
  const discs = join(cache, 'discs');
  mkdirSync(discs, { recursive: true });
  const films = {};
  for (const key of FILMS) {
    const r = RELEASES[key];
    let again = null;
    films[key] = {
      made: makeRelease(join(cache, key), r.basename, r.film.title, { look: r.look }),
      rewrite: () => {
        again ??= makeRelease(join(cache, `${key}-rewrite`), r.basename, r.film.title, { look: [r.look, REWRITE_LOOK].filter(Boolean).join(',') });
        return again;
      },
    };
  }
  // The season and the discs are made once the films are there, while the first walks run on them.
  const filmsMade = Promise.allSettled(FILMS.map((key) => films[key].made));
  const season = join(cache, 'TV', SEASON);
  films.TV = { made: filmsMade.then(() => Promise.all(EPISODES.map((e) => makeRelease(season, e.name, SHOW.title, { look: e.look })))).then(() => season) };
  const written = filmsMade.then(() => writeDiscs(maker, discs));
  films.BD = { made: written.then(() => join(discs, 'bdmv', 'Loopback.Meridian.2021.BluRay-GRP')) };
  films.DVD = { made: written.then(() => join(discs, 'dvdmenus', 'Loopback.Meridian.2021.PAL.DVD-GRP')) };
  // A failure is reported to the walk that needs the release, not as a rejection nobody heard.
  for (const f of Object.values(films)) f.made.catch(() => undefined);
  return films;
}

/** Puts a release in the media folder the first time the walk needs it there. */
export async function placeRelease(world, key) {
  if (world.placed.has(key)) return;
  const from = await world.films[key].made;
  if (RELEASES[key].kind === 'film') copyFileSync(from, world.paths[key]);
  else cpSync(from, world.paths[key], { recursive: true });
  world.placed.add(key);
}

function settingsYaml({ metadata, sites, catchAll, qbit, cookieSite }) {
  const others = defaultTrackerSites()
    .filter((t) => !TRACKERS.includes(t) && t !== COOKIE_SITE)
    .flatMap((t) => [`  ${t}:`, `    url: "${catchAll.base}/site/${t.toLowerCase()}"`]);
  return [
    ...mainSettingsLines(metadata),
    'image_hosting:',
    '  img_host_1: "pixhost"',
    'screenshot_handling:',
    '  screens: 3',
    '  min_successful_image_uploads: 0',
    'trackers:',
    `  default_trackers: ["${TRACKERS[0]}"]`,
    ...TRACKERS.flatMap((t) => [
      `  ${t}:`,
      `    api_key: "${RELEASE_RUN.trackerKey}"`,
      `    url: "${sites[t].base}"`,
      `    announce_url: "${sites[t].base}/announce/e2e-passkey"`,
    ]),
    `  ${COOKIE_SITE}:`,
    `    url: "${cookieSite.base}"`,
    '    username: "walker"',
    '    passkey: "walk-hdb-passkey-not-a-secret"',
    ...others,
    ...clientSettingsLines(qbit),
    '',
  ].join('\n');
}

/**
 * Starts a world for one walk; everything it starts is in the answer as soon as it is there, so
 * that stop() ends it whatever failed.
 */
export async function startWorld({ bin, browser, films }) {
  const sandbox = makeSandbox();
  const world = { sandbox, fakes: {}, sites: {}, pageErrors: [], bin, holds: new Set() };
  world.stop = async () => {
    letHeldGo(world);
    try {
      await world.context?.close();
    } catch {
      // the browser went first
    }
    if (world.qbitStopped) world.qbit?.signal('SIGCONT');
    world.heard?.abort.abort();
    await world.app?.stop().catch(() => undefined);
    await world.qbit?.stop().catch(() => undefined);
    for (const f of Object.values(world.fakes)) await f.close();
    sandbox.remove();
  };
  try {
    world.fakes.metadata = await startMetadataFake(Object.values(RELEASES).map((r) => r.film));
    world.fakes.pixhost = await startImageHostFake();
    for (const t of TRACKERS) {
      world.sites[t] = await startUnit3DFake(RELEASE_RUN.trackerKey);
      world.fakes[t] = world.sites[t];
    }
    world.fakes.catchAll = await startCatchAllFake();
    world.fakes.cookieSite = await startCookieSiteFake();
    const media = join(sandbox.root, 'media');
    mkdirSync(media, { recursive: true });
    world.films = films;
    world.paths = Object.fromEntries(Object.entries(RELEASES).map(([key, r]) => [key, join(media, r.kind === 'film' ? `${r.basename}.mkv` : r.basename)]));
    world.placed = new Set();
    world.qbit = await startQbittorrent(join(sandbox.root, 'qbittorrent'), { username: RELEASE_RUN.qbitUser, password: RELEASE_RUN.qbitPass, savePath: media });
    world.endpointsFile = join(sandbox.root, 'endpoints.json');
    const addresses = loopbackEndpoints({ metadata: world.fakes.metadata, catchAll: world.fakes.catchAll, pixhost: world.fakes.pixhost });
    writeFileSync(world.endpointsFile, JSON.stringify(addresses, null, 2), { mode: 0o600 });
    writeSeedSettings(sandbox, settingsYaml({ metadata: world.fakes.metadata, sites: world.sites, catchAll: world.fakes.catchAll, qbit: world.qbit, cookieSite: world.fakes.cookieSite }));
    world.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: world.endpointsFile });
    world.heard = hearSteps(world.app);
    world.context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
    world.context.setDefaultTimeout(UI_TIMEOUT_MS);
    world.page = await world.context.newPage();
    world.page.on('pageerror', (err) => world.pageErrors.push(String(err)));
    await world.page.goto(world.app.address);
  } catch (err) {
    await world.stop().catch(() => undefined);
    throw err;
  }
  return world;
}

// Bounds only a hung wait for the fakes to see a stopped program's connections close.
const HELD_CLOSE_BOUND_MS = 30_000;

/**
 * Stops the program (SIGTERM, or SIGKILL as a power loss does) and starts it again on the same
 * data root; the page loads its new address. The answers the fakes held for the dead program go.
 */
export async function restartProgram(world, signal = 'SIGTERM') {
  world.heard?.abort.abort();
  await world.app.stop(signal);
  // The held answers go once each fake has seen the dead program's connection close: one looking
  // sooner would take for delivered an answer no one read.
  const holding = () => [...Object.values(world.fakes), ...Object.values(world.sites)].flatMap((f) => [...(f.holding ?? [])]);
  await waitFor('the fakes to see the program gone', async () => holding().every((s) => s.destroyed), HELD_CLOSE_BOUND_MS, 20);
  letHeldGo(world);
  world.app = await startProgram(world.bin, world.sandbox, { POMEX_ENDPOINTS: world.endpointsFile });
  world.heard = hearSteps(world.app);
  await world.page.goto(world.app.address);
}

/**
 * The program's release:steps events as the walk hears them, on a stream of its own: the
 * revision of each and the release it speaks of ("" for every one). The revision counts the
 * changes of every release, and a page rightly reads again only for those of its own.
 */
export function hearSteps(app) {
  const heard = { top: 0, events: [], abort: new AbortController() };
  (async () => {
    const res = await fetch(`${app.origin}/bridge/events`, { headers: { 'X-Pomex-Token': app.token }, signal: heard.abort.signal });
    const decoder = new TextDecoder();
    let buf = '';
    for await (const chunk of res.body) {
      buf += decoder.decode(chunk, { stream: true });
      for (let at = buf.indexOf('\n\n'); at >= 0; at = buf.indexOf('\n\n')) {
        const frame = buf.slice(0, at);
        buf = buf.slice(at + 2);
        if (/^event: ?(.*)$/m.exec(frame)?.[1] !== 'release:steps') continue;
        const data = frame.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).replace(/^ /, '')).join('\n');
        const { SourcePath: path = '', Revision: revision = 0 } = JSON.parse(data);
        heard.events.push({ path: path.replace(/\/+$/, ''), revision });
        heard.top = Math.max(heard.top, revision);
      }
    }
  })().catch(() => undefined);
  return heard;
}

/** The latest revision at or below `upTo` whose event speaks of the release at `path`. */
export function lastChangeOf(heard, path, upTo) {
  const own = path.replace(/\/+$/, '');
  return heard.events.reduce((at, e) => (e.revision <= upTo && (e.path === '' || e.path === own) ? Math.max(at, e.revision) : at), 0);
}

/**
 * A hold on a fake's answer: a promise the fake waits on until the walk lets it go (or the world
 * ends), so a kill can come while the fake has taken a request and not yet answered.
 */
export function holdAnswer(world) {
  let go;
  const held = new Promise((resolve) => {
    go = resolve;
  });
  world.holds.add(go);
  return held;
}

/** Lets every held answer go. */
export function letHeldGo(world) {
  for (const go of world.holds) go();
  world.holds.clear();
}
