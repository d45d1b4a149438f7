// Starts the real program in browser mode over a private data root, and a headless Chromium
// that can reach nothing but the loopback address. Everything started here is ended by stop()
// or, failing that, when this process exits.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { createInterface } from 'node:readline';

// The tested build carries the sanitizers and CTest runs other suites beside this one, so the
// waits are long; they only bound how long a broken run hangs and never decide a pass.
export const START_TIMEOUT_MS = 180_000;
export const STOP_TIMEOUT_MS = 60_000;
export const UI_TIMEOUT_MS = 60_000;
export const BROWSER_LAUNCH_TIMEOUT_MS = 120_000;

// The program's folder under XDG_CONFIG_HOME: its database, seed settings and log live there.
export const DATA_FOLDER = 'pomex';
const SEED_FILE = 'config.yaml';
const SEED_FILE_MODE = 0o600;

const SERVING_LINE = /^pomex: serving on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))\s*$/;

// Chromium's own switches that keep it off the network and free of background work; the
// resolver rule turns every name lookup but the loopback one into a failure.
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  // The page's spinners still: a running step then costs the test machine no frames.
  '--force-prefers-reduced-motion',
  '--disable-dev-shm-usage',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-default-apps',
  '--disable-domain-reliability',
  '--disable-client-side-phishing-detection',
  '--disable-sync',
  '--disable-extensions',
  '--disable-breakpad',
  '--disable-crash-reporter',
  '--disable-features=Translate,OptimizationHints,MediaRouter,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater,AutofillServerCommunication',
  '--no-first-run',
  '--no-default-browser-check',
  '--no-pings',
  '--metrics-recording-only',
  '--password-store=basic',
  '--use-mock-keychain',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  '--proxy-server=direct://',
  '--proxy-bypass-list=*',
];

const live = new Set();
const sandboxes = new Set();
process.on('exit', () => {
  for (const child of live) {
    try {
      child.kill('SIGKILL');
    } catch {
      // already gone
    }
  }
  for (const root of sandboxes) rmSync(root, { recursive: true, force: true });
});
// A runner that gives up on us sends a signal; leave through 'exit' so the program goes too
// (Playwright ends its browsers on 'exit' as well).
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
  process.on(signal, () => process.exit(code));
}

/** The Chromium binary to drive, or null when this machine has none. */
export function findChromium() {
  const given = process.env.POMEX_E2E_CHROMIUM;
  if (given) {
    if (!existsSync(given)) throw new Error(`POMEX_E2E_CHROMIUM names no file: ${given}`);
    return given;
  }
  // Debian's launcher script is a wrapper around this binary; calling it directly skips the
  // wrapper's own flag files.
  const candidates = ['/usr/lib/chromium/chromium'];
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (!dir) continue;
    candidates.push(join(dir, 'chromium'), join(dir, 'chromium-browser'));
  }
  return candidates.find((p) => existsSync(p)) ?? null;
}

/** A fresh folder tree for one test run: home, XDG folders, browser profile. */
/**
 * The browser pieces every test file needs: Debian's Chromium and playwright-core. Either missing
 * ends the run at once with the set-up step that fixes it; the run gives up after limitMs.
 */
export async function loadBrowserKit(limitMs) {
  const chromiumPath = findChromium();
  if (!chromiumPath) {
    console.error('gui e2e: no Chromium on this machine (run scripts/setup.sh, which installs Debian\'s "chromium", or set POMEX_E2E_CHROMIUM)');
    process.exit(1);
  }
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (err) {
    console.error(`gui e2e: playwright-core is not installed in gui/e2e (run scripts/setup.sh): ${err.message}`);
    process.exit(1);
  }
  setTimeout(() => {
    console.error(`gui e2e: gave up after ${limitMs} ms`);
    process.exit(1);
  }, limitMs).unref();
  return { chromium, chromiumPath };
}

export function makeSandbox() {
  const root = mkdtempSync(join(tmpdir(), 'pomex-e2e-'));
  const dirs = {
    root,
    home: join(root, 'home'),
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    state: join(root, 'state'),
    runtime: join(root, 'runtime'),
    work: join(root, 'work'),
    browserHome: join(root, 'browser-home'),
  };
  for (const [name, dir] of Object.entries(dirs)) if (name !== 'root') mkdirSync(dir, { recursive: true, mode: 0o700 });
  sandboxes.add(root);
  return {
    ...dirs,
    remove() {
      rmSync(root, { recursive: true, force: true });
      sandboxes.delete(root);
    },
  };
}

/** Writes the settings a first start seeds its database from, and answers the data folder. */
export function writeSeedSettings(sandbox, yaml) {
  const dir = join(sandbox.config, DATA_FOLDER);
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, SEED_FILE), yaml, { mode: SEED_FILE_MODE });
  return dir;
}

/**
 * The embedded defaults name no torrent client, which leaves the core disabled; this names one
 * on a loopback port where nothing listens (the tests never reach it).
 */
export const UNREACHABLE_CLIENT_LINES = [
  'torrent_clients:',
  '  qbittorrent:',
  '    qbit_url: "http://127.0.0.1"',
  '    qbit_port: 9',
  '    qbit_user: "e2e"',
  '    qbit_pass: "e2e-not-a-secret"',
];

export function seedSettings(sandbox, moreLines = []) {
  return writeSeedSettings(sandbox, [...UNREACHABLE_CLIENT_LINES, ...moreLines, ''].join('\n'));
}

/**
 * The environment the program runs in: no display, no settings or address overrides but those
 * given in `extra`, private folders.
 */
export function programEnv(sandbox, extra = {}) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k === 'DISPLAY' || k === 'WAYLAND_DISPLAY' || k.startsWith('XDG_') || k.startsWith('ZQ_') || k.startsWith('POMEX_')) continue;
    env[k] = v;
  }
  return {
    ...env,
    HOME: sandbox.home,
    XDG_CONFIG_HOME: sandbox.config,
    XDG_DATA_HOME: sandbox.data,
    XDG_CACHE_HOME: sandbox.cache,
    XDG_STATE_HOME: sandbox.state,
    XDG_RUNTIME_DIR: sandbox.runtime,
    ...extra,
  };
}

/**
 * Starts the program and resolves once it has printed its address:
 * { address, origin, port, token, pid, output(), stop() }.
 */
export function startProgram(bin, sandbox, extraEnv = {}) {
  const child = spawn(bin, [], { cwd: sandbox.work, env: programEnv(sandbox, extraEnv), stdio: ['ignore', 'pipe', 'pipe'] });
  live.add(child);
  const lines = [];
  let exited = null;
  const exitedPromise = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      live.delete(child);
      exited = { code, signal };
      resolve(exited);
    });
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => lines.push(...d.split('\n').filter(Boolean).map((l) => `stderr: ${l}`)));
  const output = () => lines.slice(-200).join('\n');

  const stop = async (signal = 'SIGTERM') => {
    if (exited) return exited;
    child.kill(signal);
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimeout(resolve, STOP_TIMEOUT_MS, null);
    });
    const result = await Promise.race([exitedPromise, late]);
    clearTimeout(timer);
    if (result) return result;
    child.kill('SIGKILL');
    await exitedPromise;
    throw new Error(`pomex did not stop within ${STOP_TIMEOUT_MS} ms of ${signal}\n${output()}`);
  };

  return new Promise((resolve, reject) => {
    let done = false;
    const fail = (why) => {
      if (done) return;
      done = true;
      child.kill('SIGKILL');
      reject(new Error(`${why}\n${output()}`));
    };
    const timer = setTimeout(() => fail(`pomex printed no address within ${START_TIMEOUT_MS} ms`), START_TIMEOUT_MS);
    child.on('error', (err) => {
      clearTimeout(timer);
      fail(`pomex could not be started: ${err.message}`);
    });
    exitedPromise.then((e) => {
      clearTimeout(timer);
      fail(`pomex exited before serving (code ${e.code}, signal ${e.signal})`);
    });
    const rl = createInterface({ input: child.stdout });
    rl.on('line', (line) => {
      lines.push(`stdout: ${line}`);
      const m = SERVING_LINE.exec(line);
      if (!m || done) return;
      done = true;
      clearTimeout(timer);
      const address = m[1];
      resolve({ address, origin: new URL(address).origin, port: Number(m[2]), token: m[3], pid: child.pid, output, stop, exited: () => exited });
    });
  });
}

/** Calls a bound method over plain HTTP, presenting the token in its header. */
export async function callMethod(app, method, ...args) {
  const res = await fetch(`${app.origin}/bridge/call/${method}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pomex-Token': app.token },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (res.status !== 200) throw new Error(`${method}: HTTP ${res.status}: ${JSON.stringify(body)}`);
  if (body.error) throw new Error(`${method}: ${body.error}`);
  return body.result;
}

/** Launches headless Chromium on a fresh temporary profile. */
export async function launchBrowser(chromium, executablePath, sandbox) {
  return chromium.launch({
    executablePath,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: BROWSER_LAUNCH_TIMEOUT_MS,
    env: {
      ...programEnv(sandbox),
      HOME: sandbox.browserHome,
      XDG_CONFIG_HOME: join(sandbox.browserHome, '.config'),
      XDG_CACHE_HOME: join(sandbox.browserHome, '.cache'),
      XDG_DATA_HOME: join(sandbox.browserHome, '.local', 'share'),
    },
  });
}

/**
 * The section and key of the first setting of a GetConfig answer whose key matches, for a
 * settings document whose key spelling is the export's business.
 */
export function findSetting(doc, keyPattern) {
  for (const [section, body] of Object.entries(doc)) {
    if (!body || typeof body !== 'object' || Array.isArray(body)) continue;
    for (const key of Object.keys(body)) if (keyPattern.test(key)) return [section, key];
  }
  assert.fail(`no setting matches ${keyPattern} in sections ${Object.keys(doc).join(', ')}`);
}
