// A real qbittorrent-nox for the end-to-end run: Web UI and peer port on 127.0.0.1, a profile
// of its own (no DHT, LSD, PeX or UPnP) and a Web UI login, ended with the run.
import { spawn } from 'node:child_process';
import { pbkdf2Sync, randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

export const QBIT_START_TIMEOUT_MS = 60_000;
const QBIT_POLL_MS = 200;
// qBittorrent's stored form of a Web UI password: PBKDF2-SHA512 over a random salt.
const PBKDF2_ITERATIONS = 100_000;
const SALT_BYTES = 16;
const KEY_BYTES = 64;

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function passwordHash(password) {
  const salt = randomBytes(SALT_BYTES);
  const key = pbkdf2Sync(password, salt, PBKDF2_ITERATIONS, KEY_BYTES, 'sha512');
  return `@ByteArray(${salt.toString('base64')}:${key.toString('base64')})`;
}

/**
 * Starts qbittorrent-nox with its profile under `profileRoot` and `savePath` as its download
 * folder, and resolves once its Web UI answers: { base, port, username, password, api(path, form?), stop(), output() }.
 */
export async function startQbittorrent(profileRoot, { username, password, savePath }) {
  const webPort = await freeLoopbackPort();
  const peerPort = await freeLoopbackPort();
  const conf = join(profileRoot, 'qBittorrent', 'config');
  mkdirSync(conf, { recursive: true, mode: 0o700 });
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
    'WebUI\\Address=127.0.0.1',
    `WebUI\\Port=${webPort}`,
    'WebUI\\LocalHostAuth=true',
    `WebUI\\Username=${username}`,
    `WebUI\\Password_PBKDF2="${passwordHash(password)}"`,
    'WebUI\\HostHeaderValidation=false',
    'WebUI\\CSRFProtection=false',
    'General\\Locale=en',
    '',
  ];
  writeFileSync(join(conf, 'qBittorrent.conf'), lines.join('\n'), { mode: 0o600 });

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
  const exitedPromise = new Promise((resolve) => child.on('exit', (code, signal) => resolve((exited = { code, signal }))));
  process.on('exit', () => {
    if (!exited) child.kill('SIGKILL');
  });
  const output = () => out.join('').slice(-4000);

  const base = `http://127.0.0.1:${webPort}`;
  let cookie = '';
  const login = async () => {
    const res = await fetch(`${base}/api/v2/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ username, password }),
    });
    const text = await res.text();
    const sid = /SID=([^;]+)/.exec(res.headers.get('set-cookie') ?? '');
    if (res.status !== 200 || !/^Ok/.test(text) || !sid) throw new Error(`qbittorrent login: ${res.status} ${text}`);
    cookie = `SID=${sid[1]}`;
  };
  const until = Date.now() + QBIT_START_TIMEOUT_MS;
  for (;;) {
    if (exited) throw new Error(`qbittorrent-nox exited (${JSON.stringify(exited)})\n${output()}`);
    try {
      await login();
      break;
    } catch (err) {
      if (Date.now() > until) {
        child.kill('SIGKILL');
        throw new Error(`qbittorrent-nox did not answer within ${QBIT_START_TIMEOUT_MS} ms: ${err.message}\n${output()}`);
      }
      await new Promise((r) => setTimeout(r, QBIT_POLL_MS));
    }
  }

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
    if (exited) return exited;
    child.kill('SIGTERM');
    const late = setTimeout(() => child.kill('SIGKILL'), 20_000);
    await exitedPromise;
    clearTimeout(late);
    return exited;
  };

  return { base, port: webPort, host: '127.0.0.1', username, password, api, stop, output };
}
