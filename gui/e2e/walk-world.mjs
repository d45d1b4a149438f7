// The world one walk runs in: a fresh data root, the fakes the program talks to (TMDB/IMDb, the
// pixhost image host, AITHER and LDU as two UNIT3D sites that record what they receive, a
// catch-all for every other address), a real qbittorrent-nox, the program and a page of a headless
// Chromium. Two films lie in the media folder qBittorrent downloads to; their files are made once
// per process and copied in, so a replay starts from the same bytes.
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { FILM, startCatchAllFake, startImageHostFake, startMetadataFake, startUnit3DFake } from './fakes.mjs';
import { UI_TIMEOUT_MS, makeSandbox, startProgram, writeSeedSettings } from './harness.mjs';
import { makeRelease } from './media.mjs';
import { startQbittorrent } from './qbittorrent.mjs';
import { RELEASE_RUN, clientSettingsLines, defaultTrackerSites, loopbackEndpoints, mainSettingsLines } from './release-kit.mjs';

export const TRACKERS = ['AITHER', 'LDU'];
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

/** The releases of a walk: their film, file name and the pictures of their rewrite. */
export const RELEASES = {
  A: { film: FILM, basename: RELEASE_RUN.basename, look: '' },
  B: { film: FILM_B, basename: 'Loopback.Aurora.2019.Directors.Cut.1080p.WEB-DL.AAC2.0.H.264-LOOPB', look: 'hue=h=120' },
};
// The same film encoded again with other pictures (same name, same length).
const REWRITE_LOOK = 'negate';

/**
 * Makes each film once, in `cache`; answers { A: { file, rewrite() }, B: … }, where rewrite()
 * answers the film encoded again with other pictures, made the first time it is asked for.
 */
export async function makeFilms(cache) {
  mkdirSync(cache, { recursive: true });
  const made = await Promise.all(
    Object.entries(RELEASES).map(async ([key, r]) => {
      const file = await makeRelease(join(cache, key), r.basename, r.film.title, { look: r.look });
      let again = null;
      const rewrite = () => {
        again ??= makeRelease(join(cache, `${key}-rewrite`), r.basename, r.film.title, { look: [r.look, REWRITE_LOOK].filter(Boolean).join(',') });
        return again;
      };
      return [key, { file, rewrite }];
    }),
  );
  return Object.fromEntries(made);
}

function settingsYaml({ metadata, sites, catchAll, qbit }) {
  const others = defaultTrackerSites()
    .filter((t) => !TRACKERS.includes(t))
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
  const world = { sandbox, fakes: {}, sites: {}, pageErrors: [], bin };
  world.stop = async () => {
    try {
      await world.context?.close();
    } catch {
      // the browser went first
    }
    try {
      if (world.qbitStopped) process.kill(world.qbit.pid, 'SIGCONT');
    } catch {
      // gone already
    }
    await world.app?.stop().catch(() => undefined);
    await world.qbit?.stop().catch(() => undefined);
    for (const f of Object.values(world.fakes)) await f.close();
    sandbox.remove();
  };
  try {
    world.fakes.metadata = await startMetadataFake([FILM, FILM_B]);
    world.fakes.pixhost = await startImageHostFake();
    for (const t of TRACKERS) {
      world.sites[t] = await startUnit3DFake(RELEASE_RUN.trackerKey);
      world.fakes[t] = world.sites[t];
    }
    world.fakes.catchAll = await startCatchAllFake();
    const media = join(sandbox.root, 'media');
    mkdirSync(media, { recursive: true });
    world.paths = {};
    world.films = films;
    for (const [key, r] of Object.entries(RELEASES)) {
      world.paths[key] = join(media, `${r.basename}.mkv`);
      copyFileSync(films[key].file, world.paths[key]);
    }
    world.qbit = await startQbittorrent(join(sandbox.root, 'qbittorrent'), { username: RELEASE_RUN.qbitUser, password: RELEASE_RUN.qbitPass, savePath: media });
    world.endpointsFile = join(sandbox.root, 'endpoints.json');
    const addresses = loopbackEndpoints({ metadata: world.fakes.metadata, catchAll: world.fakes.catchAll, pixhost: world.fakes.pixhost });
    writeFileSync(world.endpointsFile, JSON.stringify(addresses, null, 2), { mode: 0o600 });
    writeSeedSettings(sandbox, settingsYaml({ metadata: world.fakes.metadata, sites: world.sites, catchAll: world.fakes.catchAll, qbit: world.qbit }));
    world.app = await startProgram(bin, sandbox, { POMEX_ENDPOINTS: world.endpointsFile });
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

/** Stops the program and starts it again on the same data root; the page loads its new address. */
export async function restartProgram(world) {
  await world.app.stop();
  world.app = await startProgram(world.bin, world.sandbox, { POMEX_ENDPOINTS: world.endpointsFile });
  await world.page.goto(world.app.address);
}
