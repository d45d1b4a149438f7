// The walk's own account of what should hold: what the user did (typed, chose, pressed) and what
// the fakes received. It never asks the program what is right; the checks hold the program's
// screen and the sites' requests against it. A check answers the faults it found, one line each,
// led by the number of the rule it breaks.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { COOKIE_EXPORT, RELEASES, TRACKERS } from './walk-world.mjs';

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
    // `${content}:${tracker}`: the sites that were sent a release's content (a film and the
    // folder holding it are one content), and those whose site answered it took it.
    sentTo: new Set(),
    answered: new Set(),
    // Passwords typed into an address: no written form may hold them.
    secrets: [],
    // Releases whose files qBittorrent misses now.
    notSeeding: new Set(),
    // Releases whose files another program moved away (to `<path>.away`) and the user has not put
    // back yet: whether qBittorrent saw it or not, the program finds nothing at their paths.
    away: new Set(),
    counts: {},
  };
}

/** What a release is, whatever path it is opened at: a film and the folder holding it are one. */
export const contentOf = (release) => RELEASES[release]?.of ?? release;

/** Which release a torrent the site received is of, by the file it names. */
export function releaseOfTorrent(bytes) {
  const text = bytes.toString('latin1');
  // A folder's torrent lists its files; a film's is the file alone, under the same name.
  const folder = text.includes('5:files');
  const keys = Object.keys(RELEASES).sort((a, b) => Number(RELEASES[b].kind === 'folder') - Number(RELEASES[a].kind === 'folder'));
  return keys.find((k) => text.includes(RELEASES[k].basename) && (RELEASES[k].kind !== 'folder' || folder)) ?? null;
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
      const named = up.files.torrent ? releaseOfTorrent(up.files.torrent.bytes) : null;
      // A film and the folder holding it name the same file: the upload pressed says which went.
      const pressed = model.uploadPress?.release;
      const release = named && pressed && RELEASES[pressed]?.basename === RELEASES[named].basename ? pressed : named;
      if (!release) {
        faults.push(`3: ${t} received an upload whose torrent names no release of the walk (name "${up.fields.name}")`);
        continue;
      }
      const key = `${release}:${t}`;
      if (!model.held.has(key) || model.held.get(key) !== 'cut') model.held.set(key, up.cut ? 'cut' : 'taken');
      model.refusedSince.delete(key);
      const own = RELEASES[release].film;
      // Rule 13: a site sent this content before is sent it again only when the confirmation
      // said it may hold it.
      const sentKey = `${contentOf(release)}:${t}`;
      const asked = model.uploadPress?.confirmation ?? '';
      // "may have it", "may hold it", "may have taken it", "a second copy", "… before", in a sentence
      // naming the site. A sentence ends at a full stop before a space: the file names it quotes hold dots.
      const may = 'second copy|may (already )?(hold|be there|have taken|have it)';
      const warned = asked.split(/\.(?:\s|$)/).some((s) => new RegExp(`\\b${t}\\b`).test(s) && new RegExp(`\\b(before|${may})`, 'i').test(s));
      if (model.sentTo.has(sentKey) && !warned) faults.push(`13: ${t} was sent release ${release} although it was sent ${contentOf(release)} before, and the confirmation said nothing of it ("${asked.replaceAll("\n", " ").slice(0, 600)}")`);
      model.sentTo.add(sentKey);
      if (up.answered && !up.cut) model.answered.add(key);
      const others = Object.keys(RELEASES).filter((k) => k !== release && RELEASES[k].film !== own);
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

/**
 * Rule 8 on the confirmation of an upload that ran: the pictures it said go out now are those the
 * image host received during that upload.
 */
export function checkSends(model, sends) {
  if (!sends) return [];
  const words = sends.words.replaceAll('\n', ' ');
  const num = (re) => {
    const m = re.exec(words);
    return m ? Number(m[1]) : null;
  };
  const chosen = /with no screenshots/i.test(words) ? 0 : num(/(\d+) screenshots? chosen/i);
  const made = num(/(\d+) (?:uploaded to the image host now|uploaded now|made now|to upload now|sent to the image host)/i);
  const linked = num(/(\d+) (?:linked before|reused)/i);
  const now = made ?? (chosen !== null ? chosen - (linked ?? 0) : null);
  if (now === null) return [];
  // The numbers count screenshots: a DVD's menu pictures go beside them.
  const shots = model.madeUnder[sends.release] ?? new Map();
  const got = sends.received.filter((u) => shots.has(digestOf(u.bytes))).length;
  if (got === now) return [];
  return [`8: the confirmation said ${now} pictures go to the image host now ("${excerptOf(words, /screenshots? chosen|no screenshots/i)}"), the image host received ${got} during the upload`];
}

/**
 * Rule 9 on what the Description step shows after an upload: the pictures it links are those the
 * sites received in that upload's descriptions.
 */
export function checkDescriptionShown(shown, sent, pixhost) {
  if (!shown || sent.length === 0) return [];
  const sentLinks = new Set(sent.flatMap((d) => [...linkedPictures(d, pixhost).digests]));
  const shownLinks = new Set(shown.groups.flatMap((g) => [...linkedPictures(g.text, pixhost).digests]));
  if (sameSet(sentLinks, shownLinks)) return [];
  return [`9: the Description step reads done ("${shown.words.slice(0, 120)}") and shows the pictures [${listed(shownLinks)}], the sites received [${listed(sentLinks)}]`];
}

/** The written forms a secret may take: plain, percent-encoded, base64 (at each alignment) and hex. */
function writtenForms(secret) {
  const forms = new Set([secret, encodeURIComponent(secret), encodeURI(secret)]);
  for (const pad of ['', 'x', 'xx']) {
    const b = Buffer.from(pad + secret).toString('base64');
    // The characters that depend on neither the padding nor what follows.
    forms.add(b.slice(pad ? 4 : 0, -4));
  }
  forms.add(Buffer.from(secret).toString('hex'));
  forms.add(Buffer.from(secret).toString('hex').toUpperCase());
  return [...forms].filter((f) => f.length >= 8);
}

/** Every file under `dir`, but those of `skip`. */
function filesUnder(dir, skip) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name))
    .filter((f) => !skip.some((s) => f.startsWith(s)));
}

/** A file's bytes as text; "" for one gone since it was listed (the program's own temporary files). */
function readIfThere(file) {
  try {
    return readFileSync(file).toString('latin1');
  } catch (e) {
    if (e?.code === 'ENOENT') return '';
    throw e;
  }
}

/**
 * Rule 11: no password typed into an address is kept in any written form: on the page (its text
 * and its boxes), in GetConfig's answer, in any file of the program's folders (settings, db.sqlite
 * and its -wal, the log) or in what it printed.
 */
export function checkSecrets(model, { pageText, config, output, sandbox }) {
  if (model.secrets.length === 0) return [];
  const places = [['the page', pageText], ['GetConfig', config], ['what the program printed', output]];
  // The browser's own profile and qBittorrent's are not the program's.
  const skip = [sandbox.browserHome];
  for (const dir of [sandbox.config, sandbox.data, sandbox.state, sandbox.cache, sandbox.home]) {
    for (const f of filesUnder(dir, skip)) places.push([f.slice(sandbox.root.length + 1), readIfThere(f)]);
  }
  const faults = [];
  for (const secret of model.secrets) {
    for (const form of writtenForms(secret)) {
      for (const [where, text] of places) if (text && text.includes(form)) faults.push(`11: a password typed into an address is in ${where} (as "${form}")`);
    }
  }
  return [...new Set(faults)];
}

/**
 * Rule 12: a site that answered it took a release never reads failed afterwards, a kill
 * included: not in the Upload step, not in History.
 */
export function checkAnswered(model, release, board, overview) {
  const faults = [];
  const rows = overview?.UploadHistory ?? [];
  const mine = [...model.answered].filter((k) => k.startsWith(`${release}:`) && !model.refusedSince.has(k)).map((k) => k.split(':')[1]);
  for (const t of mine) {
    const words = board?.upload?.words ?? '';
    if (new RegExp(`\\b${t}\\b[^.|]*\\bfailed\\b|\\bfailed\\b[^.|]*\\b${t}\\b`, 'i').test(words)) faults.push(`12: ${t} answered it took release ${release}, and the Upload step reads "${words.slice(0, 200)}"`);
    const ofT = rows.filter((u) => u.Tracker === t);
    if (ofT.length > 0 && !ofT.some((u) => /^uploaded/i.test(u.Status ?? ''))) faults.push(`12: ${t} answered it took release ${release}, and History holds no record of it that reads uploaded (${JSON.stringify(ofT.map((u) => u.Status))})`);
  }
  if (mine.length > 0 && board?.upload?.state === 'failed' && model.trackers.every((t) => mine.includes(t))) faults.push(`12: every site chosen answered it took release ${release}, and the Upload step reads failed ("${(board.upload.words ?? '').slice(0, 160)}")`);
  return faults;
}

function excerptOf(text, re) {
  const m = re.exec(text);
  return m ? text.slice(Math.max(0, m.index - 120), m.index + 120).trim() : text.slice(0, 200);
}

/**
 * Rule 10: each fake receives only its own cookies: the cookie site those of its own in the
 * export, every other fake none of the export's.
 */
export function checkCookies(world) {
  const faults = new Set();
  const own = new Set(COOKIE_EXPORT.own.map(([, , v]) => v));
  const all = [...COOKIE_EXPORT.own, ...COOKIE_EXPORT.others];
  for (const [key, fake] of Object.entries(world.fakes)) {
    for (const r of fake.requests ?? []) {
      const sent = String(r.headers?.cookie ?? '');
      if (!sent) continue;
      for (const [domain, name, value] of all) {
        if (!sent.includes(value)) continue;
        if (fake === world.fakes.cookieSite && own.has(value)) continue;
        faults.add(`10: the ${key === 'cookieSite' ? 'cookie site' : key} fake received the cookie ${name} of ${domain} (${r.method} ${r.path})`);
      }
    }
  }
  return [...faults];
}
