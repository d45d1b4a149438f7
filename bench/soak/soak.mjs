// A long soak of the optimised program in browser mode, as a page left open for hours would use
// it: about 20 calls a second, 50 clients that never finish their request, 5 event streams with a
// live log stream each, and a duplicate check started and canceled every 30 s on a site that is
// slow to answer. The program's resident memory and open descriptors are sampled throughout; the
// run fails when memory over its last half rises by more than 5 MB.
//
// usage: node soak.mjs <pomex>
//   POMEX_SOAK_MINUTES  length of the run (30 by default; shorter to try it out)
//   POMEX_SOAK_SAMPLES  a file that receives every sample as "seconds rss_kb fds"
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { connect } from 'node:net';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { FILM, startCatchAllFake, startMetadataFake } from '../../gui/e2e/kit/fakes.mjs';
import { UNREACHABLE_CLIENT_LINES, makeSandbox, programEnv, writeSeedSettings } from '../../gui/e2e/kit/harness.mjs';
import { makeRelease } from '../../gui/e2e/kit/media.mjs';
import { RELEASE_RUN, loopbackEndpoints, mainSettingsLines, trackerSettingsLines } from '../../gui/e2e/kit/release-kit.mjs';

const MINUTES = Number(process.env.POMEX_SOAK_MINUTES ?? 30);
const CALLS_PER_SECOND = 20;
// Calls still unanswered past this many are not added to; a slow program is not buried.
const MAX_CALLS_IN_FLIGHT = 16;
const SLOW_CLIENTS = 50;
const EVENT_STREAMS = 5;
const JOB_EVERY_MS = 30_000;
// The job is canceled while its search waits on the slow site.
const CANCEL_AFTER_MS = 3_000;
const SITE_ANSWERS_AFTER_MS = 20_000;
const SAMPLE_EVERY_MS = 5_000;
const LIMIT_MB = 5;
const START_TIMEOUT_MS = 120_000;
const SERVING_LINE = /^pomex: serving on http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)\s*$/;

const bin = process.argv[2] && resolve(process.argv[2]);
if (!bin || !Number.isFinite(MINUTES) || MINUTES <= 0) {
  console.error('usage: node soak.mjs <pomex>   (POMEX_SOAK_MINUTES > 0)');
  process.exit(2);
}

// A UNIT3D site whose search answers only after a long wait: the canceled job has a request out.
async function startSlowSite() {
  const server = createServer((req, res) => {
    if (req.method === 'GET' && req.url.startsWith('/api/torrents/filter')) {
      const timer = setTimeout(() => {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ data: [], links: {}, meta: { current_page: 1, per_page: 100, total: 0 } }));
      }, SITE_ANSWERS_AFTER_MS);
      res.on('close', () => clearTimeout(timer));
      return;
    }
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end('{"message":"not here"}');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => (server.closeAllConnections(), server.close()) };
}

// The program over the sandbox: its pid, port and token once it prints its address.
function startProgram(sandbox, endpointsFile) {
  const child = spawn(bin, [], { cwd: sandbox.work, env: programEnv(sandbox, { POMEX_ENDPOINTS: endpointsFile }), stdio: ['ignore', 'pipe', 'pipe'] });
  process.on('exit', () => child.kill('SIGKILL'));
  const tail = [];
  const keep = (line) => {
    tail.push(line);
    if (tail.length > 40) tail.shift();
  };
  createInterface({ input: child.stderr }).on('line', keep);
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`no address within ${START_TIMEOUT_MS} ms\n${tail.join('\n')}`)), START_TIMEOUT_MS);
    child.on('exit', (code, signal) => fail(new Error(`pomex exited (code ${code}, signal ${signal})\n${tail.join('\n')}`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      keep(line);
      const m = SERVING_LINE.exec(line);
      if (!m) return;
      clearTimeout(timer);
      ok({ child, pid: child.pid, port: Number(m[1]), token: m[2], tail });
    });
  });
}

function sample(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const rssKB = Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
  return { rssKB, fds: readdirSync(`/proc/${pid}/fd`).length };
}

// Least-squares slope of y over x.
function slope(points) {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p.x, 0) / n;
  const my = points.reduce((s, p) => s + p.y, 0) / n;
  let num = 0;
  let den = 0;
  for (const p of points) {
    num += (p.x - mx) * (p.y - my);
    den += (p.x - mx) ** 2;
  }
  return den > 0 ? num / den : 0;
}

const sandbox = makeSandbox();
const fakes = { metadata: await startMetadataFake(), catchAll: await startCatchAllFake() };
const site = await startSlowSite();
const endpointsFile = join(sandbox.root, 'endpoints.json');
writeFileSync(endpointsFile, JSON.stringify(loopbackEndpoints(fakes)), { mode: 0o600 });
const tracker = RELEASE_RUN.tracker;
writeSeedSettings(
  sandbox,
  [...mainSettingsLines(fakes.metadata), ...UNREACHABLE_CLIENT_LINES, ...trackerSettingsLines(tracker, RELEASE_RUN.trackerKey, { unit3d: site, catchAll: fakes.catchAll }), ''].join('\n'),
);
const releasePath = await makeRelease(join(sandbox.root, 'media', RELEASE_RUN.basename), RELEASE_RUN.basename, RELEASE_RUN.title);
const app = await startProgram(sandbox, endpointsFile);
const auth = { 'X-Pomex-Token': app.token };
let stopping = false;
app.child.on('exit', (code, signal) => {
  if (stopping) return;
  console.log(`soak: FAILED: pomex exited during the run (code ${code}, signal ${signal})\n${app.tail.join('\n')}`);
  process.exit(1);
});

const stats = { calls: 0, failed: new Map(), skipped: 0, inFlight: 0, jobs: 0, canceled: 0, slowReconnects: 0, streamReconnects: 0, eventBytes: 0 };

function call(method, ...args) {
  return new Promise((ok, fail) => {
    const body = JSON.stringify(args);
    const req = request(
      { host: '127.0.0.1', port: app.port, method: 'POST', path: `/bridge/call/${method}`, headers: { ...auth, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          try {
            const answer = JSON.parse(Buffer.concat(chunks).toString('utf8'));
            if (res.statusCode !== 200 || answer.error) fail(new Error(`${method}: ${res.statusCode} ${answer.error ?? ''}`));
            else ok(answer.result);
          } catch (err) {
            fail(new Error(`${method}: ${err.message}`));
          }
        });
      },
    );
    req.on('error', fail);
    req.end(body);
  });
}

// One call of the mix, counted; a failure is counted by method and does not end the soak.
async function counted(method, ...args) {
  stats.calls += 1;
  stats.inFlight += 1;
  try {
    return await call(method, ...args);
  } catch (err) {
    const seen = stats.failed.get(method) ?? { n: 0, first: err.message.slice(0, 200) };
    seen.n += 1;
    stats.failed.set(method, seen);
    return undefined;
  } finally {
    stats.inFlight -= 1;
  }
}

const overrides = { TMDBID: FILM.tmdbId, IMDBID: FILM.imdbId };
// The preview the duplicate check works on; the soak is meaningless without it.
await call('FetchMetadata', releasePath, '', overrides, {}, [tracker]);

let lastJob = '';
const logStreams = [];
for (let i = 0; i < EVENT_STREAMS; i += 1) logStreams.push(await call('StartLogStream'));

// What a page asks again and again while it is open; the release preview once in a while.
const mix = [
  () => counted('GetConfig'),
  () => counted('GetRecentLogs', 200),
  () => counted('GetReleaseSteps', releasePath, overrides, {}, [tracker]),
  () => counted('GetLogExclusions'),
  () => counted('GetHistoryOverview', releasePath),
  () => (lastJob ? counted('GetDupeCheckSnapshot', lastJob) : counted('GetLogPath')),
  () => counted('GetReleaseSteps', releasePath, overrides, {}, [tracker]),
  () => counted('GetRecentLogs', 20),
];
let tick = 0;
const caller = setInterval(() => {
  if (stats.inFlight >= MAX_CALLS_IN_FLIGHT) {
    stats.skipped += 1;
    return;
  }
  tick += 1;
  // Every tenth second the preview itself.
  if (tick % (CALLS_PER_SECOND * 10) === 0) counted('FetchMetadata', releasePath, '', overrides, {}, [tracker]);
  else mix[tick % mix.length]();
}, 1000 / CALLS_PER_SECOND);

// Clients that send part of a request head and then one more byte a second, never finishing it;
// one the program drops is replaced.
const slowHead = `POST /bridge/call/GetConfig HTTP/1.1\r\nHost: 127.0.0.1:${app.port}\r\nX-Slow: `;
const slowSockets = new Set();
function slowClient() {
  const s = connect(app.port, '127.0.0.1', () => s.write(slowHead));
  slowSockets.add(s);
  s.on('error', () => undefined);
  s.on('data', () => undefined);
  s.on('close', () => {
    slowSockets.delete(s);
    if (stopping) return;
    stats.slowReconnects += 1;
    setTimeout(slowClient, 1000);
  });
}
for (let i = 0; i < SLOW_CLIENTS; i += 1) slowClient();
const trickle = setInterval(() => {
  for (const s of slowSockets) if (s.writable) s.write('a');
}, 1000);

// Event streams as open pages hold them; one the program closes (it keeps fewer) comes back.
const streamRequests = new Set();
function eventStream() {
  const req = request({ host: '127.0.0.1', port: app.port, path: '/bridge/events', headers: auth }, (res) => {
    res.on('data', (c) => {
      stats.eventBytes += c.length;
    });
    res.on('error', () => undefined);
  });
  streamRequests.add(req);
  req.on('error', () => undefined);
  req.on('close', () => {
    streamRequests.delete(req);
    if (stopping) return;
    stats.streamReconnects += 1;
    setTimeout(eventStream, 1000);
  });
  req.end();
}
for (let i = 0; i < EVENT_STREAMS; i += 1) eventStream();

// Every 30 s a duplicate check starts and is canceled while it waits on the site, and the
// oldest log stream is replaced by a new one.
async function jobCycle() {
  const id = await counted('StartDupeCheck', releasePath, overrides, {}, [tracker]);
  if (typeof id === 'string' && id) {
    stats.jobs += 1;
    lastJob = id;
    await new Promise((r) => setTimeout(r, CANCEL_AFTER_MS));
    if ((await counted('CancelDupeCheck', id)) !== undefined) stats.canceled += 1;
  }
  await counted('StopLogStream', logStreams.shift());
  const fresh = await counted('StartLogStream');
  if (fresh) logStreams.push(fresh);
}
const jobs = setInterval(jobCycle, JOB_EVERY_MS);
jobCycle();

const began = Date.now();
const samples = [];
const take = () => samples.push({ t: (Date.now() - began) / 1000, ...sample(app.pid) });
take();
const sampler = setInterval(take, SAMPLE_EVERY_MS);
await new Promise((r) => setTimeout(r, MINUTES * 60_000));
take();

stopping = true;
for (const t of [caller, trickle, jobs, sampler]) clearInterval(t);
for (const s of slowSockets) s.destroy();
for (const r of streamRequests) r.destroy();
app.child.kill('SIGTERM');
await new Promise((r) => app.child.once('exit', r));
site.close();
for (const f of Object.values(fakes)) await f.close();
sandbox.remove();

if (process.env.POMEX_SOAK_SAMPLES) writeFileSync(process.env.POMEX_SOAK_SAMPLES, samples.map((s) => `${s.t.toFixed(1)} ${s.rssKB} ${s.fds}`).join('\n') + '\n');
const mb = (kb) => kb / 1024;
const half = samples.filter((s) => s.t >= samples.at(-1).t / 2);
const perSecond = slope(half.map((s) => ({ x: s.t, y: mb(s.rssKB) })));
const halfSeconds = half.at(-1).t - half[0].t;
const rise = perSecond * halfSeconds;
const rss = samples.map((s) => mb(s.rssKB));
const fds = samples.map((s) => s.fds);
const failed = [...stats.failed].map(([m, f]) => `${m} ${f.n} (${f.first})`).join(', ') || 'none';
const seconds = samples.at(-1).t;
console.log(`soak of ${(seconds / 60).toFixed(1)} min: ${stats.calls} calls (${(stats.calls / seconds).toFixed(1)}/s; failed: ${failed}; ${stats.skipped} ticks skipped while busy)`);
console.log(`  ${stats.jobs} duplicate checks started, ${stats.canceled} canceled; ${SLOW_CLIENTS} slow clients (${stats.slowReconnects} replaced); ${EVENT_STREAMS} event streams (${stats.streamReconnects} reopened, ${(stats.eventBytes / 1e6).toFixed(1)} MB of events)`);
console.log(`  rss: first ${rss[0].toFixed(1)} MB, half-way ${mb(half[0].rssKB).toFixed(1)} MB, last ${rss.at(-1).toFixed(1)} MB, peak ${Math.max(...rss).toFixed(1)} MB`);
console.log(`  rss over the last half: ${rise >= 0 ? '+' : ''}${rise.toFixed(2)} MB in ${(halfSeconds / 60).toFixed(1)} min (${(perSecond * 60).toFixed(3)} MB/min; limit ${LIMIT_MB} MB)`);
console.log(`  open descriptors: ${Math.min(...fds)} to ${Math.max(...fds)}, last ${fds.at(-1)}`);
if (stats.jobs === 0 || stats.calls === 0) {
  console.log('soak: FAILED: no job was started or no call made');
  process.exit(1);
}
if (rise > LIMIT_MB) {
  console.log(`soak: FAILED: memory rose ${rise.toFixed(2)} MB over the last half`);
  process.exit(1);
}
