// A real qbittorrent-nox for the end-to-end run: Web UI and peer port on 127.0.0.1, a profile
// of its own (no DHT, LSD, PeX, UPnP or peer-country look-ups) and a Web UI login, ended with
// the run.
import { spawn } from 'node:child_process';
import { pbkdf2Sync, randomBytes, randomInt } from 'node:crypto';
import { createSocket } from 'node:dgram';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

// Only a backstop: on a loaded two-core machine the start can take long. A failed start is told
// from a slow one by the program's own log and its exit.
export const QBIT_START_TIMEOUT_MS = 300_000;
// Starts that lost a port to another program before the restart gives up.
const QBIT_START_ATTEMPTS = 5;
const QBIT_POLL_MS = 200;
// qBittorrent's stored form of a Web UI password: PBKDF2-SHA512 over a random salt.
const PBKDF2_ITERATIONS = 100_000;
const SALT_BYTES = 16;
const KEY_BYTES = 64;
// Ports below this are left to the system's services.
const LOWEST_PORT = 10_000;
const HIGHEST_PORT = 65_535;
const PORT_PICKS = 200;

const canListenTCP = (port) =>
  new Promise((resolve) => {
    const s = createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });

const canBindUDP = (port) =>
  new Promise((resolve) => {
    const s = createSocket('udp4');
    s.once('error', () => {
      s.close();
      resolve(false);
    });
    s.bind(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });

function ephemeralPorts() {
  try {
    const [low, high] = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
    if (low > 0 && high >= low) return [low, high];
  } catch {
    // not Linux: the usual range
  }
  return [32768, 60999];
}

/**
 * A port on 127.0.0.1 free for TCP and UDP now, outside the range the system hands out to
 * listen(0) and outgoing connections, so no other test's server or client takes it before
 * qbittorrent-nox binds it. Two callers may still pick the same one; the start-up notices.
 */
export async function freeLoopbackPort() {
  const [low, high] = ephemeralPorts();
  const below = Math.max(0, low - LOWEST_PORT);
  const above = Math.max(0, HIGHEST_PORT - high);
  for (let i = 0; below + above > 0 && i < PORT_PICKS; i++) {
    const n = randomInt(below + above);
    const port = n < below ? LOWEST_PORT + n : high + 1 + (n - below);
    if ((await canListenTCP(port)) && (await canBindUDP(port))) return port;
  }
  throw new Error('no free loopback port outside the ephemeral range');
}

function passwordHash(password) {
  const salt = randomBytes(SALT_BYTES);
  const key = pbkdf2Sync(password, salt, PBKDF2_ITERATIONS, KEY_BYTES, 'sha512');
  return `@ByteArray(${salt.toString('base64')}:${key.toString('base64')})`;
}

/**
 * Starts qbittorrent-nox with its profile under `profileRoot` and `savePath` as its download
 * folder, and resolves once its Web UI answers: { base, port, username, password, api(path, form?), signal(name),
 * lastWords(), stop(), output() }.
 */
export async function startQbittorrent(profileRoot, { username, password, savePath }) {
  const conf = join(profileRoot, 'qBittorrent', 'config');
  const logFile = join(profileRoot, 'qBittorrent', 'data', 'logs', 'qbittorrent.log');
  mkdirSync(conf, { recursive: true, mode: 0o700 });
  const hash = passwordHash(password);
  const readLog = () => {
    try {
      return readFileSync(logFile, 'utf8');
    } catch {
      return '';
    }
  };

  // One start on fresh ports: { child, webPort, peerPort, exited(), exitedPromise, output() }.
  const launch = async () => {
    const webPort = await freeLoopbackPort();
    let peerPort = await freeLoopbackPort();
    while (peerPort === webPort) peerPort = await freeLoopbackPort();
    const lines = [
      '[LegalNotice]',
      'Accepted=true',
      '',
      '[BitTorrent]',
      `Session\\Port=${peerPort}`,
      'Session\\Interface=lo',
      'Session\\InterfaceName=lo',
      'Session\\InterfaceAddress=127.0.0.1',
      'Session\\DHTEnabled=false',
      'Session\\LSDEnabled=false',
      'Session\\PeXEnabled=false',
      'Session\\AddTorrentPaused=false',
      `Session\\DefaultSavePath=${savePath}`,
      '',
      '[Preferences]',
      'Connection\\UPnP=false',
      'Connection\\ResolvePeerCountries=false',
      'WebUI\\Address=127.0.0.1',
      `WebUI\\Port=${webPort}`,
      'WebUI\\LocalHostAuth=true',
      `WebUI\\Username=${username}`,
      `WebUI\\Password_PBKDF2="${hash}"`,
      'WebUI\\HostHeaderValidation=false',
      'WebUI\\CSRFProtection=false',
      'General\\Locale=en',
      '',
    ];
    writeFileSync(join(conf, 'qBittorrent.conf'), lines.join('\n'), { mode: 0o600 });
    // A log left by an earlier start must not speak for this one.
    rmSync(logFile, { force: true });

    const child = spawn('qbittorrent-nox', [`--profile=${profileRoot}`, `--webui-port=${webPort}`], {
      env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: profileRoot, LANG: 'C.UTF-8' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => out.push(d));
    let exited = null;
    const exitedPromise = new Promise((resolve) => child.on('exit', (code, signal) => resolve((exited = { code, signal, at: new Date() }))));
    process.on('exit', () => {
      if (!exited) child.kill('SIGKILL');
    });
    return { child, webPort, peerPort, exited: () => exited, exitedPromise, output: () => out.join('').slice(-4000) };
  };

  let run = await launch();
  let cookie = '';
  const login = async () => {
    const res = await fetch(`http://127.0.0.1:${run.webPort}/api/v2/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ username, password }),
    });
    const text = await res.text();
    const sid = /SID=([^;]+)/.exec(res.headers.get('set-cookie') ?? '');
    if (res.status !== 200 || !/^Ok/.test(text) || !sid) throw new Error(`qbittorrent login: ${res.status} ${text}`);
    cookie = `SID=${sid[1]}`;
  };
  const killNow = async () => {
    if (run.exited()) return;
    run.child.kill('SIGKILL');
    await run.exitedPromise;
  };
  const until = Date.now() + QBIT_START_TIMEOUT_MS;
  let attempt = 1;
  for (;;) {
    const log = readLog();
    // The program ends when its Web UI port is taken, and runs on without a peer port.
    const lost = log.includes('Web UI: Unable to bind') || log.includes('Failed to listen on IP');
    if (lost || run.exited()) {
      const why = lost ? 'a port it was given was taken' : `it exited (${JSON.stringify(run.exited())})`;
      if (attempt === QBIT_START_ATTEMPTS) {
        await killNow();
        throw new Error(`qbittorrent-nox did not start in ${attempt} attempts: ${why}\n${run.output()}\n${log.slice(-4000)}`);
      }
      attempt++;
      await killNow();
      run = await launch();
      continue;
    }
    // Only this instance's own log tells that the port answering is its own.
    const listening =
      log.includes(`Web UI: Now listening on IP: 127.0.0.1, port: ${run.webPort}\n`) &&
      log.includes(`Successfully listening on IP. IP: "127.0.0.1". Port: "TCP/${run.peerPort}"\n`);
    let err = new Error('its log does not yet show both ports listening');
    if (listening) {
      try {
        await login();
        break;
      } catch (e) {
        err = e;
      }
    }
    if (Date.now() > until) {
      await killNow();
      throw new Error(`qbittorrent-nox did not answer within ${QBIT_START_TIMEOUT_MS} ms: ${err.message}\n${run.output()}\n${log.slice(-4000)}`);
    }
    await new Promise((r) => setTimeout(r, QBIT_POLL_MS));
  }
  const { child, exitedPromise, webPort } = run;
  const exited = run.exited;
  const output = run.output;
  const base = `http://127.0.0.1:${webPort}`;

  /** GET (or POST with a form) on the Web API, answered as JSON when it is JSON. */
  const api = async (path, form = undefined) => {
    const res = await fetch(`${base}/api/v2/${path}`, {
      method: form ? 'POST' : 'GET',
      headers: { cookie, ...(form ? { 'content-type': 'application/x-www-form-urlencoded' } : {}) },
      body: form ? new URLSearchParams(form) : undefined,
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`qbittorrent ${path}: ${res.status} ${text}`);
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  };

  const stop = async () => {
    if (exited()) return exited();
    child.kill('SIGTERM');
    const late = setTimeout(() => child.kill('SIGKILL'), 20_000);
    await exitedPromise;
    clearTimeout(late);
    return exited();
  };

  /**
   * Sends the program a signal through its own handle, never by a number another process may hold
   * once it is gone; false when it has ended.
   */
  const signal = (name) => !exited() && child.kill(name);

  /**
   * How the program ended, or null while it runs: its exit code or the signal that ended it, when,
   * and the last lines of its log (it writes next to nothing on its output).
   */
  const lastWords = () => {
    const e = exited();
    if (!e) return null;
    const how = e.signal ? `it was ended by ${e.signal}` : `it exited with code ${e.code}`;
    const log = readLog().trimEnd().split('\n').slice(-8).join('\n');
    return `${how} at ${e.at.toISOString()}; its log ends:\n${log}${output() ? `\nits output ends:\n${output().slice(-800)}` : ''}`;
  };

  return { base, port: webPort, host: '127.0.0.1', username, password, pid: child.pid, api, signal, lastWords, stop, output };
}
