// Loopback stand-ins for every outside service one release touches: the TMDB and IMDb
// metadata APIs, the pixhost image host, a UNIT3D tracker, and a catch-all that answers every
// other address of the program's endpoint table. Each server listens on 127.0.0.1 only and
// records what it was asked, so a test can check the requests as well as the answers.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';

// Request bodies larger than this are refused: a screenshot or a torrent is far smaller.
const MAX_BODY_BYTES = 64 * 1024 * 1024;

/** Reads a request body as bytes. */
function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error(`request body larger than ${MAX_BODY_BYTES} bytes`));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Parses a multipart/form-data body with the platform's own reader: { fields, files }. */
export async function parseMultipart(contentType, body) {
  const form = await new Response(body, { headers: { 'content-type': contentType } }).formData();
  const fields = {};
  const files = {};
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') fields[name] = value;
    else files[name] = { filename: value.name, type: value.type, bytes: Buffer.from(await value.arrayBuffer()) };
  }
  return { fields, files };
}

/**
 * A server on 127.0.0.1 with a route table. `route(req, url, body)` answers
 * { status, type, body, headers } or null for "not mine" (404, recorded as unexpected).
 */
async function startServer(name, route) {
  const requests = [];
  const unexpected = [];
  const failures = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let entry = { method: req.method, path: url.pathname, query: url.searchParams, headers: req.headers };
    try {
      const body = await readBody(req);
      entry = { ...entry, body };
      requests.push(entry);
      const answer = await route(req, url, body, entry);
      if (!answer) {
        unexpected.push(`${req.method} ${url.pathname}${url.search}`);
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ message: `${name} fake: nothing at ${url.pathname}` }));
        return;
      }
      const payload = Buffer.isBuffer(answer.body)
        ? answer.body
        : Buffer.from(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? null));
      res.writeHead(answer.status ?? 200, { 'content-type': answer.type ?? 'application/json', ...(answer.headers ?? {}) });
      res.end(payload);
    } catch (err) {
      failures.push(`${req.method} ${url.pathname}: ${err.stack ?? err}`);
      res.writeHead(500, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ message: String(err) }));
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    name,
    port,
    base: `http://127.0.0.1:${port}`,
    requests,
    unexpected,
    failures,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

/**
 * Waits as a slow fake is told to: `late` is a number of ms, or a function asked for each
 * request that answers a number of ms or a promise the fake waits on (a hold its test lets go).
 */
async function lateBy(late) {
  const wait = typeof late === 'function' ? late() : late;
  if (wait && typeof wait.then === 'function') await wait;
  else if (wait > 0) await new Promise((r) => setTimeout(r, wait));
}

/** lateBy, the request's connection among those `fake.holding` lists meanwhile. */
async function heldBy(fake, req, late) {
  fake.holding.add(req.socket);
  try {
    await lateBy(late);
  } finally {
    fake.holding.delete(req.socket);
  }
}

// A tiny PNG (one grey pixel), served wherever a picture is asked for.
const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCB3b9OkAAAAABJRU5ErkJggg==',
  'base64',
);

/** The film the metadata fakes know, under the ids the test gives the program. */
export const FILM = {
  tmdbId: 424242,
  imdbId: 4242424,
  imdbText: 'tt4242424',
  title: 'Loopback Meridian',
  year: 2021,
  overview: 'A signal that never leaves the machine finds its way home.',
  germanTitle: 'Rückkehr nach Meridian',
};

/**
 * TMDB (under /3) and the IMDb GraphQL API and web site on one server, plus the TMDB image
 * host. Only the films given (FILM by default) are known; any other id is a 404.
 */
export async function startMetadataFake(films = [FILM]) {
  const known = films.map((film) => ({ film, ...filmRecords(film) }));
  const fake = await startServer('metadata', async (req, url, body) => {
    const p = url.pathname;
    if (p.startsWith('/images/')) return { type: 'image/png', body: PIXEL_PNG };
    if (p === '/imdb/graphql' || p === '/imdb/graphql/') {
      if (req.method !== 'POST') return null;
      const query = String(JSON.parse(body.toString('utf8') || '{}').query ?? '');
      const asked = known.find((k) => query.includes(`"${k.film.imdbText}"`));
      if (asked && query.includes('GetTitleInfo')) return { body: { data: { title: asked.imdbTitle } } };
      if (query.includes('advancedTitleSearch')) return { body: { data: { advancedTitleSearch: { total: 0, edges: [] } } } };
      return { body: { data: { title: null } } };
    }
    const hit = known.find((k) => p === k.movie || p.startsWith(`${k.movie}/`));
    if (!hit) return null;
    if (url.searchParams.get('api_key') !== fake.tmdbKey) return { status: 401, body: { status_code: 7, status_message: 'Invalid API key' } };
    const rest = p.slice(hit.movie.length);
    if (rest === '') {
      if (url.searchParams.get('language') === 'de-DE') return { body: { ...hit.details, title: hit.film.germanTitle ?? hit.film.title } };
      return { body: hit.details };
    }
    return hit.parts[rest] ? { body: hit.parts[rest] } : null;
  });
  fake.tmdbKey = 'e2e-tmdb-key-not-a-secret';
  fake.tmdbBase = `${fake.base}/3`;
  fake.tmdbImages = `${fake.base}/images`;
  fake.imdbGraphQL = `${fake.base}/imdb/graphql`;
  return fake;
}

/**
 * What TMDB and IMDb answer of one film, or of one show (`film.season` set: a show whose season of
 * that number holds `film.episodes` episodes).
 */
function filmRecords(film) {
  if (film.season) return showRecords(film);
  const movie = `/3/movie/${film.tmdbId}`;
  const details = {
    id: film.tmdbId,
    imdb_id: film.imdbText,
    title: film.title,
    original_title: film.title,
    original_language: 'en',
    overview: film.overview,
    release_date: `${film.year}-05-14`,
    runtime: 94,
    poster_path: '/loopback-poster.png',
    backdrop_path: '/loopback-backdrop.png',
    genres: [{ id: 878, name: 'Science Fiction' }, { id: 18, name: 'Drama' }],
    origin_country: ['GB'],
    production_countries: [{ iso_3166_1: 'GB', name: 'United Kingdom' }],
    production_companies: [{ id: 7, name: 'Loopback Pictures', logo_path: null, origin_country: 'GB' }],
    spoken_languages: [{ iso_639_1: 'en', english_name: 'English', name: 'English' }],
    status: 'Released',
    vote_average: 7.1,
  };
  const parts = {
    '/external_ids': { id: film.tmdbId, imdb_id: film.imdbText, tvdb_id: null, wikidata_id: null },
    '/translations': {
      id: film.tmdbId,
      translations: [
        { iso_3166_1: 'US', iso_639_1: 'en', name: 'English', english_name: 'English', data: { title: film.title, overview: film.overview } },
        { iso_3166_1: 'DE', iso_639_1: 'de', name: 'Deutsch', english_name: 'German', data: { title: film.germanTitle ?? film.title, overview: '' } },
      ],
    },
    '/videos': { id: film.tmdbId, results: [] },
    '/keywords': { id: film.tmdbId, keywords: [{ id: 1, name: 'signal' }, { id: 2, name: 'homecoming' }] },
    '/credits': {
      id: film.tmdbId,
      cast: [{ id: 11, name: 'Ada Loop', character: 'Ines', order: 0, known_for_department: 'Acting' }],
      crew: [{ id: 12, name: 'Tom Localhost', job: 'Director', department: 'Directing' }],
    },
    '/images': { id: film.tmdbId, logos: [], posters: [], backdrops: [] },
    '/release_dates': { id: film.tmdbId, results: [] },
  };
  const imdbTitle = {
    id: film.imdbText,
    titleText: { text: film.title, isOriginalTitle: true, country: { text: 'United Kingdom' } },
    originalTitleText: { text: film.title },
    releaseYear: { year: film.year, endYear: null },
    titleType: { id: 'movie' },
    plot: { plotText: { plainText: film.overview } },
    ratingsSummary: { aggregateRating: 7.2, voteCount: 4242 },
    primaryImage: { url: null },
    runtime: { displayableProperty: { value: { plainText: '1h 34m' } }, seconds: 5640 },
    titleGenres: { genres: [{ genre: { text: 'Sci-Fi' } }, { genre: { text: 'Drama' } }] },
    principalCredits: [
      { category: { text: 'Director', id: 'director' }, credits: [{ name: { id: 'nm0000012', nameText: { text: 'Tom Localhost' } } }] },
      { category: { text: 'Stars', id: 'cast' }, credits: [{ name: { id: 'nm0000011', nameText: { text: 'Ada Loop' } } }] },
    ],
    episodes: null,
    runtimes: { edges: [{ node: { id: 'rt1', seconds: 5640, displayableProperty: { value: { plainText: '1h 34m' } }, attributes: [] } }] },
    technicalSpecifications: { soundMixes: { items: [{ text: 'Stereo', attributes: [] }] } },
    akas: { edges: [] },
    countriesOfOrigin: { countries: [{ text: 'United Kingdom' }] },
  };
  return { movie, details, parts, imdbTitle };
}

/** What TMDB (under /3/tv) and IMDb answer of a show with one season; its records answer as a film's do. */
function showRecords(show) {
  const film = filmRecords({ ...show, season: 0 });
  const movie = `/3/tv/${show.tmdbId}`;
  const aired = `${show.year}-09-01`;
  const episodes = Array.from({ length: show.episodes }, (_, i) => ({
    id: show.tmdbId * 100 + i + 1,
    name: `Episode ${i + 1}`,
    overview: `Part ${i + 1} of the season.`,
    air_date: aired,
    episode_number: i + 1,
    season_number: show.season,
    episode_type: 'standard',
    runtime: 1,
    still_path: null,
    crew: [],
    guest_stars: [],
  }));
  const season = { id: show.tmdbId * 10, name: `Season ${show.season}`, season_number: show.season, air_date: aired, overview: '', poster_path: null, episode_count: show.episodes };
  const { title, release_date: _released, runtime: _runtime, original_title: _original, ...rest } = film.details;
  const details = {
    ...rest,
    name: title,
    original_name: title,
    first_air_date: aired,
    last_air_date: aired,
    episode_run_time: [1],
    type: 'Scripted',
    networks: [{ id: 8, name: 'Loopback One', logo_path: null, origin_country: 'GB' }],
    number_of_seasons: 1,
    number_of_episodes: show.episodes,
    seasons: [season],
  };
  const parts = {
    ...film.parts,
    '/keywords': { id: show.tmdbId, results: film.parts['/keywords'].keywords },
    '/content_ratings': { id: show.tmdbId, results: [] },
    [`/season/${show.season}`]: { ...season, episodes },
    ...Object.fromEntries(episodes.map((e) => [`/season/${show.season}/episode/${e.episode_number}`, e])),
  };
  const imdbTitle = { ...film.imdbTitle, titleType: { id: 'tvSeries', text: 'TV Series' }, releaseYear: { year: show.year, endYear: null } };
  return { movie, details, parts, imdbTitle };
}

/**
 * The pixhost image host: POST /images with the picture in the multipart part "img". Every
 * upload gets a thumbnail and a viewer address on this server, which serves the bytes back.
 */
export async function startImageHostFake() {
  const stored = new Map();
  const uploads = [];
  const fake = await startServer('pixhost', async (req, url, body) => {
    // A host that is down answers every upload with the status set here, and keeps nothing.
    if (req.method === 'POST' && url.pathname === '/images' && fake.refuseWith) return { status: fake.refuseWith, body: { error: 'Service Unavailable' } };
    // A host failing for a moment: this many uploads more are answered 503 and kept nowhere.
    if (req.method === 'POST' && url.pathname === '/images' && fake.failNext > 0) {
      fake.failNext -= 1;
      return { status: 503, body: { error: 'Service Unavailable' } };
    }
    if (req.method === 'POST' && url.pathname === '/images') {
      const form = await parseMultipart(req.headers['content-type'] ?? '', body);
      const img = form.files.img;
      if (!img || img.bytes.length === 0) return { status: 400, body: { error: 'no img part' } };
      // A slow host: it answers after `answerAfterMs`, and keeps nothing of a picture whose
      // sender went away before the answer.
      if (fake.answerAfterMs) {
        fake.waiting += 1;
        await heldBy(fake, req, fake.answerAfterMs);
        fake.waiting -= 1;
        if (req.socket.destroyed) return { status: 503, body: { error: 'sender gone' } };
      }
      const n = uploads.length + 1;
      const key = `${n}_${createHash('sha1').update(img.bytes).digest('hex').slice(0, 12)}.png`;
      stored.set(key, img.bytes);
      uploads.push({ fields: form.fields, filename: img.filename, bytes: img.bytes, key });
      return {
        body: {
          name: img.filename,
          show_url: `${fake.base}/show/${key}`,
          th_url: `${fake.base}/thumbs/${key}`,
        },
      };
    }
    const m = /^\/(thumbs|images|show)\/([\w.]+)$/.exec(url.pathname);
    if (req.method === 'GET' && m && stored.has(m[2])) {
      if (m[1] === 'show') return { type: 'text/html', body: `<!doctype html><img src="/images/${m[2]}">` };
      return { type: 'image/png', body: stored.get(m[2]) };
    }
    return null;
  });
  fake.uploads = uploads;
  fake.refuseWith = 0;
  fake.failNext = 0;
  fake.answerAfterMs = 0;
  // The connections whose answers are held.
  fake.holding = new Set();
  fake.waiting = 0;
  return fake;
}

/**
 * A UNIT3D tracker: the torrent filter API (empty until something is uploaded), the upload
 * API, and the download address its answer names. Requests must carry the bearer key.
 */
export async function startUnit3DFake(apiKey) {
  const uploads = [];
  const searches = [];
  const announces = [];
  const fake = await startServer('unit3d', async (req, url, body) => {
    const authorised = req.headers.authorization === `Bearer ${apiKey}`;
    if (req.method === 'GET' && url.pathname === '/api/torrents/filter') {
      searches.push({ query: url.searchParams, headers: req.headers, authorised });
      if (!authorised) return { status: 401, body: { message: 'Unauthenticated.' } };
      return { body: { data: [], links: {}, meta: { current_page: 1, per_page: 100, total: 0 } } };
    }
    if (req.method === 'POST' && url.pathname === '/api/torrents/upload') {
      if (!authorised) return { status: 401, body: { message: 'Unauthenticated.' } };
      // A site failing for a moment: the next upload is answered 503 before the site takes it.
      if (fake.failNext > 0) {
        fake.failNext -= 1;
        return { status: 503, body: { message: 'Service Unavailable' } };
      }
      const form = await parseMultipart(req.headers['content-type'] ?? '', body);
      const id = 9000 + uploads.length + 1;
      const taken = { id, headers: req.headers, ...form };
      uploads.push(taken);
      // A connection cut once the site took the upload: the program never hears its answer.
      if (fake.cutNext > 0) {
        fake.cutNext -= 1;
        taken.cut = true;
        req.socket.destroy();
        return new Promise(() => {});
      }
      // A slow site: it takes the upload at once and answers only after `answerAfterMs`.
      await heldBy(fake, req, fake.answerAfterMs);
      // Whether the site's answer reached the program: a sender gone meanwhile never heard it.
      taken.answered = !req.socket.destroyed;
      return { body: { success: true, message: 'Torrent uploaded successfully.', data: `${fake.base}/torrent/download/${id}.${'ab'.repeat(16)}` } };
    }
    // The release groups the site bans, as a UNIT3D site publishes them (one page).
    if (req.method === 'GET' && url.pathname === '/api/blacklists/releasegroups') {
      if (!authorised) return { status: 401, body: { message: 'Unauthenticated.' } };
      // A slow list: a dry run waits on it long enough to be canceled.
      if (fake.listsAfterMs > 0) await new Promise((r) => setTimeout(r, fake.listsAfterMs));
      return { body: { data: fake.bannedGroups.map((name) => ({ name })), meta: { next_cursor: null } } };
    }
    // The releases claimed on the site (AITHER asks): none.
    if (req.method === 'GET' && url.pathname === '/api/internals/claim') {
      if (!authorised) return { status: 401, body: { message: 'Unauthenticated.' } };
      if (fake.listsAfterMs > 0) await new Promise((r) => setTimeout(r, fake.listsAfterMs));
      return { body: { data: [], meta: { next_cursor: null } } };
    }
    const dl = /^\/torrent\/download\/(\d+)(?:\.[0-9a-f]+)?$/.exec(url.pathname);
    if (req.method === 'GET' && dl) {
      const up = uploads.find((u) => String(u.id) === dl[1]);
      if (!up?.files.torrent) return null;
      // A site serves the torrent with its own announce address when it is given one.
      const bytes = fake.servedAnnounce ? withAnnounce(up.files.torrent.bytes, fake.servedAnnounce) : up.files.torrent.bytes;
      return { type: 'application/x-bittorrent', body: bytes };
    }
    // The site's tracker: qBittorrent announces a seeded torrent here, at a time of its own
    // choosing, so the announce is answered (no peers) and kept apart from the program's calls.
    if (req.method === 'GET' && url.pathname.startsWith('/announce/')) {
      announces.push({ path: url.pathname, query: url.searchParams });
      return { type: 'text/plain', body: 'd8:completei1e10:incompletei0e8:intervali1800e5:peers0:e' };
    }
    // The site's front page and icon, which the tracker's icon lookup may ask for.
    if (req.method === 'GET' && url.pathname === '/') return { type: 'text/html', body: '<!doctype html><title>UNIT3D</title>' };
    if (req.method === 'GET' && url.pathname === '/favicon.ico') return { type: 'image/png', body: PIXEL_PNG };
    return null;
  });
  fake.uploads = uploads;
  fake.searches = searches;
  fake.announces = announces;
  fake.answerAfterMs = 0;
  // The connections whose answers are held.
  fake.holding = new Set();
  fake.listsAfterMs = 0;
  fake.bannedGroups = [];
  fake.servedAnnounce = '';
  fake.failNext = 0;
  fake.cutNext = 0;
  return fake;
}

/**
 * A site that logs in by cookies (HDB's shape): its upload page, with the form the program looks
 * for, to a request that carries cookies, else a redirect to its login page. Every request is
 * kept with its headers, so a test reads which cookies it was sent.
 */
export async function startCookieSiteFake() {
  return startServer('cookie site', async (req, url) => {
    if (req.method === 'GET' && url.pathname === '/upload/upload') {
      if (!req.headers.cookie) return { status: 302, type: 'text/html', body: '', headers: { location: '/login.php' } };
      return { type: 'text/html', body: '<!doctype html><form action="/upload/upload" method="post"><input type="file" name="file"><select name="category"></select></form>' };
    }
    if (req.method === 'GET') return { type: 'text/html', body: '<!doctype html><title>cookie site</title>' };
    return null;
  });
}

/**
 * Answers every other address of the program's endpoint table: nothing else is expected, so
 * every request is recorded as unexpected (with a 404). Pointing the whole table here keeps
 * any lookup the test did not plan for on the loopback address.
 */
export async function startCatchAllFake() {
  return startServer('catch-all', async () => null);
}

/** The entries of a torrent file's top-level dictionary: [key, raw bencoded value] in order. */
function topLevelEntries(bytes) {
  let i = 0;
  const skip = () => {
    const c = bytes[i];
    if (c === 0x69) {
      // i<digits>e
      i = bytes.indexOf(0x65, i) + 1;
    } else if (c === 0x6c || c === 0x64) {
      i++;
      while (bytes[i] !== 0x65) skip();
      i++;
    } else if (c >= 0x30 && c <= 0x39) {
      const colon = bytes.indexOf(0x3a, i);
      const len = Number(bytes.subarray(i, colon).toString('ascii'));
      i = colon + 1 + len;
    } else {
      throw new Error(`bencode: unexpected byte ${c} at ${i}`);
    }
    if (i <= 0 || i > bytes.length) throw new Error('bencode: truncated');
  };
  if (bytes[0] !== 0x64) throw new Error('bencode: not a dictionary');
  i = 1;
  const entries = [];
  while (bytes[i] !== 0x65) {
    const keyStart = i;
    skip();
    const colon = bytes.indexOf(0x3a, keyStart);
    const key = bytes.subarray(colon + 1, i).toString('latin1');
    const valueStart = i;
    skip();
    entries.push([key, bytes.subarray(valueStart, i)]);
  }
  return entries;
}

/**
 * The info hash of a torrent file: the SHA-1 of the bencoded "info" value, found by walking
 * the top-level dictionary.
 */
export function torrentInfoHash(bytes) {
  const info = topLevelEntries(bytes).find(([key]) => key === 'info');
  if (!info) throw new Error('bencode: no info dictionary');
  return createHash('sha1').update(info[1]).digest('hex');
}

/**
 * The torrent with its announce address set to url, outside its info (a site's re-stamping of
 * the torrent it serves): the info hash stays the same.
 */
export function withAnnounce(bytes, url) {
  const entries = topLevelEntries(bytes).filter(([key]) => key !== 'announce' && key !== 'announce-list');
  entries.push(['announce', Buffer.from(`${Buffer.byteLength(url)}:${url}`, 'latin1')]);
  entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const parts = [Buffer.from('d')];
  for (const [key, value] of entries) parts.push(Buffer.from(`${Buffer.byteLength(key, 'latin1')}:${key}`, 'latin1'), value);
  parts.push(Buffer.from('e'));
  return Buffer.concat(parts);
}
