// The walk's own account of what should hold: what the user did (typed, chose, pressed) and what
// the fakes received. It never asks the program what is right; the checks hold the program's
// screen and the sites' requests against it. A check answers the faults it found, one line each,
// led by the number of the rule it breaks.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { RELEASES, TRACKERS } from './walk-world.mjs';

export const digestOf = (bytes) => createHash('sha256').update(bytes).digest('hex');
export const short = (digest) => digest.slice(0, 10);

/** A fresh model: nothing opened, the default tracker chosen. */
export function newModel() {
  const perRelease = () => Object.fromEntries(Object.keys(RELEASES).map((k) => [k, null]));
  return {
    current: null,
    trackers: [TRACKERS[0]],
    // The Editions the user typed for each release at its Opens (the ids typed are always the
    // release's own, so another's ids in a request are always another's).
    typed: Object.fromEntries(Object.keys(RELEASES).map((k) => [k, { editions: new Set() }])),
    // The final choice of screenshots by their bytes' digests, null while the walk cannot know it
    // (nothing chosen yet, or the film rewritten since).
    final: perRelease(),
    // What the last dry run of each release showed per tracker.
    dry: perRelease(),
    // The playlist chosen alone for a Blu-ray (null until one is saved), and for each picture
    // captured of a release the playlists it was captured under: a picture of one playlist is no
    // picture of another.
    playlist: perRelease(),
    madeUnder: perRelease(),
    // The pictures of a DVD's menus as the Menus panel listed them after the last capture: a
    // DVD's description shows them beside the final choice.
    menus: perRelease(),
    // `${release}:${tracker}` → 'taken' | 'cut': what the sites took of each release.
    held: new Map(),
    // Sites told to fail their next upload, and what they held when they did.
    failArmed: new Set(),
    refusedSince: new Set(),
    qbitStopped: false,
    hostFailed: false,
    siteSeen: Object.fromEntries(TRACKERS.map((t) => [t, 0])),
    counts: {},
  };
}

/** Which release a torrent the site received is of, by the file it names. */
export function releaseOfTorrent(bytes) {
  const text = bytes.toString('latin1');
  return Object.keys(RELEASES).find((k) => text.includes(RELEASES[k].basename)) ?? null;
}

/** The pictures a description links on the image host fake, by their bytes' digests. */
export function linkedPictures(description, pixhost) {
  const keys = new Set([...String(description).matchAll(/\/(?:show|thumbs|images)\/([\w.]+)/g)].map((m) => m[1]));
  const found = new Set();
  const strangers = [];
  for (const key of keys) {
    const up = pixhost.uploads.find((u) => u.key === key);
    if (up) found.add(digestOf(up.bytes));
    else strangers.push(key);
  }
  return { digests: found, strangers };
}

/** The digest of a screenshot file on disk, or null when it is not there. */
export function fileDigest(path) {
  return path && existsSync(path) ? digestOf(readFileSync(path)) : null;
}

const sameSet = (a, b) => a.size === b.size && [...a].every((x) => b.has(x));
const listed = (set) => [...set].map(short).sort().join(', ') || 'none';

/**
 * Rule 2 on a description (a dry run's or a site's): every picture it links is one of the final
 * choice now, and when it links any, it links them all.
 */
export function checkPictures(model, release, description, pixhost, where) {
  const final = model.final[release];
  const { digests: linked, strangers } = linkedPictures(description, pixhost);
  const faults = [];
  if (strangers.length > 0) faults.push(`2: ${where} links pictures the image host never received: ${strangers.join(', ')}`);
  // A picture captured only under another playlist than the one chosen now is of another feature.
  const chosen = model.playlist[release] ?? '';
  const otherPlaylist = [...linked].filter((d) => {
    const under = model.madeUnder[release]?.get(d);
    return under && !under.has(chosen);
  });
  if (otherPlaylist.length > 0) faults.push(`2: ${where} links pictures [${listed(new Set(otherPlaylist))}] captured under another playlist than ${chosen || 'the one proposed'}`);
  // Menu screens go beside the screenshots; the rest is held to the final choice.
  const menus = model.menus[release] ?? new Set();
  const digests = new Set([...linked].filter((d) => !menus.has(d)));
  if (!final || digests.size === 0) return faults;
  const want = new Set(final);
  // Once the host failed a picture, a description may go out with fewer (the floor is none here).
  const fits = model.hostFailed ? [...digests].every((d) => want.has(d)) : sameSet(digests, want);
  if (!fits) faults.push(`2: ${where} links the pictures [${listed(digests)}], the final choice now is [${listed(want)}]`);
  return faults;
}

/**
 * Rules 2, 3 and 4 over what the sites and the image host received since the last look: each
 * new upload is of the release its torrent names, with that release's own ids and nothing typed
 * for another, as the last dry run of it showed (when nothing changed since), linking the final
 * choice; no picture reached the host twice.
 */
export function checkReceived(model, world) {
  const faults = [];
  for (const t of TRACKERS) {
    const site = world.sites[t];
    // A failure the site answered once was an upload it refused: the tracker's last record may
    // rightly read failed beside what it took before.
    if (model.failArmed.has(t) && site.failNext === 0) {
      model.failArmed.delete(t);
      for (const key of model.held.keys()) if (key.endsWith(`:${t}`)) model.refusedSince.add(key);
    }
    for (const up of site.uploads.slice(model.siteSeen[t])) {
      const release = up.files.torrent ? releaseOfTorrent(up.files.torrent.bytes) : null;
      if (!release) {
        faults.push(`3: ${t} received an upload whose torrent names no release of the walk (name "${up.fields.name}")`);
        continue;
      }
      const key = `${release}:${t}`;
      if (!model.held.has(key) || model.held.get(key) !== 'cut') model.held.set(key, up.cut ? 'cut' : 'taken');
      model.refusedSince.delete(key);
      const own = RELEASES[release].film;
      const others = Object.keys(RELEASES).filter((k) => k !== release);
      const tmdb = Number(up.fields.tmdb ?? 0);
      const imdb = Number(String(up.fields.imdb ?? '0').replace(/^tt/, ''));
      for (const o of others) {
        const film = RELEASES[o].film;
        if (tmdb === film.tmdbId) faults.push(`3: ${t} received release ${release} with the TMDB id of release ${o} (${tmdb}), not its own (${own.tmdbId})`);
        if (imdb === film.imdbId) faults.push(`3: ${t} received release ${release} with the IMDb id of release ${o} (${imdb}), not its own (${own.imdbId})`);
        for (const edition of model.typed[o].editions) {
          if (!model.typed[release].editions.has(edition) && String(up.fields.name).includes(edition)) {
            faults.push(`3: ${t} received release ${release} named "${up.fields.name}", with the Edition "${edition}" typed for release ${o}`);
          }
        }
      }
      const description = String(up.fields.description ?? '');
      faults.push(...checkPictures(model, release, description, world.fakes.pixhost, `the description ${t} received for release ${release}`));
      // Pressed while the Dry run read done, the upload sends what that dry run showed.
      const dry = model.dry[release]?.[t];
      const press = model.uploadPress;
      if (dry && dry.status === 'ready' && press?.release === release && press.dryRunDone) {
        if (dry.name && dry.name !== String(up.fields.name)) faults.push(`2: ${t} received release ${release} named "${up.fields.name}", the dry run showed "${dry.name}"`);
        if (dry.description && dry.description.trim() !== description.trim()) faults.push(`2: ${t} received another description for release ${release} than the dry run showed`);
      }
    }
    model.siteSeen[t] = site.uploads.length;
  }
  const times = new Map();
  for (const up of world.fakes.pixhost.uploads) {
    const d = digestOf(up.bytes);
    times.set(d, (times.get(d) ?? 0) + 1);
  }
  for (const [d, n] of times) if (n > 1) faults.push(`4: the picture ${short(d)} reached the image host ${n} times`);
  return faults;
}

/**
 * Rule 1 over a setting no step reads: every step that read done before its save still does.
 */
export function checkUnreadSetting({ name, before, after }) {
  return Object.entries(before)
    .filter(([id, b]) => b.state === 'done' && after[id] && after[id].state !== 'done')
    .map(([id]) => `1: the ${name}, a setting no step reads, was saved, and ${id} then reads ${after[id].state} ("${after[id].words.slice(0, 160)}")`);
}

/** Rule 5 over History as the program stores it: what a site took is there, and never a plain failure. */
export function checkHistory(model, release, overview) {
  const faults = [];
  const rows = overview?.UploadHistory ?? [];
  for (const [key, how] of model.held) {
    const [r, t] = key.split(':');
    if (r !== release) continue;
    const mine = rows.filter((u) => u.Tracker === t);
    const kept = mine.some((u) => /^uploaded/.test(u.Status ?? '') || (how === 'cut' && u.RequestSent === true));
    if (!kept) faults.push(`5: ${t} took release ${r}, and History holds no record that says so (${JSON.stringify(mine.map((u) => [u.Status, u.RequestSent]))})`);
  }
  return faults;
}

/**
 * Rule 5 on the Upload step's words: a tracker whose site took the release is never said to have
 * failed as if it held nothing.
 */
export function checkUploadWords(model, release, words) {
  const faults = [];
  for (const [key] of model.held) {
    const [r, t] = key.split(':');
    if (r !== release || model.refusedSince.has(key)) continue;
    const failed = new RegExp(`upload to ${t} failed`, 'i').test(words);
    if (failed && !/may (have|hold)|might/i.test(words)) faults.push(`5: ${t} took release ${r}, and the Upload step reads "${words.trim().slice(0, 200)}"`);
  }
  return faults;
}

// Words no screen of the program should show: names of its layers and what a program leaks when
// it forgets to put a fact into words.
const INTERNAL_WORDS = [/\bundefined\b/, /\bNaN\b/, /\[object Object\]/, /std::/, /\bguiapp\b/, /\bimagehosting\b/, /\bnlohmann\b/, /\bsqlite3_/, /what\(\)/, /\.cpp\b/, /\btypedOverrides\b/, /\bnullptr\b/];

/** Rule 7 on the text of the page. */
export function checkShownWords(text) {
  return INTERNAL_WORDS.filter((re) => re.test(text)).map((re) => `7: the screen shows internal words (${re}): "${excerpt(text, re)}"`);
}

function excerpt(text, re) {
  const m = re.exec(text);
  if (!m) return '';
  return text.slice(Math.max(0, m.index - 60), m.index + 60).replaceAll('\n', ' ');
}

/** The pictures ticked in the Screenshots panel and its heading's count, against the final choice. */
export function checkPanelChoice(model, release, ticked, count, stepWords) {
  const final = model.final[release];
  if (!final) return [];
  const want = new Set(final);
  const faults = [];
  if (!sameSet(ticked, want)) faults.push(`2: the Screenshots panel ticks [${listed(ticked)}], the final choice is [${listed(want)}]`);
  if (count !== want.size) faults.push(`2: the Screenshots panel's heading counts ${count} in the final choice, the final choice holds ${want.size}`);
  const said = /(\d+) screenshots? in the final choice/.exec(stepWords);
  if (said && Number(said[1]) !== want.size) faults.push(`2: the Screenshots step reads "${said[0]}", the final choice holds ${want.size}`);
  return faults;
}
