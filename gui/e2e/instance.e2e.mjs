// One program per data root, with the real program in browser mode: a second start over a data
// root in use is refused and changes nothing there, the first keeps its locks through the
// repositories it opens, and a killed program never blocks the next start.
//
//   node instance.e2e.mjs <path to the pomex program>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, describe, it } from 'node:test';
import { DATA_FOLDER, START_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, callMethod, makeSandbox, programEnv, seedSettings, startProgram } from './kit/harness.mjs';

const LOCK_FILE = 'pomex.lock';
const DB_FILE = 'db.sqlite';

const given = process.argv[2] ?? process.env.POMEX_BIN;
if (!given) {
  console.error('usage: node instance.e2e.mjs <path to pomex>');
  process.exit(2);
}
const bin = resolve(given);

/** Every file under the data folder with what a rewrite, a new copy or a removal would change. */
function snapshot(dir) {
  const out = {};
  const walk = (d, prefix) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        walk(join(d, entry.name), rel);
        continue;
      }
      const st = statSync(join(d, entry.name), { bigint: true });
      out[rel] = { ino: st.ino.toString(), size: st.size.toString(), mtimeNs: st.mtimeNs.toString() };
    }
  };
  walk(dir, '');
  return out;
}

/** Runs a start that is expected to end by itself: { code, signal, stdout, stderr }. */
function runToEnd(sandbox, args = []) {
  return new Promise((done, fail) => {
    const child = spawn(bin, args, { cwd: sandbox.work, env: programEnv(sandbox), stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (d) => (stdout += d));
    child.stderr.setEncoding('utf8').on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      fail(new Error(`the second start did not end within ${START_TIMEOUT_MS} ms\n${stdout}\n${stderr}`));
    }, START_TIMEOUT_MS);
    child.on('error', fail);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      done({ code, signal, stdout, stderr });
    });
  });
}

/** The file's inode, or null when it is gone. */
function inode(file) {
  return existsSync(file) ? statSync(file, { bigint: true }).ino : null;
}

/** Whether another process holds the file's flock(2) lock (flock -n fails at once then). */
function lockHeld(file) {
  const probe = spawnSync('flock', ['-n', file, 'true']);
  assert.equal(probe.error, undefined, `flock could not be run: ${probe.error?.message}`);
  return probe.status !== 0;
}

describe('one pomex per data root', () => {
  const sandbox = makeSandbox();
  const data = seedSettings(sandbox);
  const configFile = join(sandbox.work, 'settings.yaml');
  writeFileSync(configFile, readFileSync(join(data, 'config.yaml')));
  let first = null;
  let next = null;

  after(async () => {
    await first?.stop('SIGKILL');
    await next?.stop();
    sandbox.remove();
  });

  it('refuses a second start over the data root in use, which changes nothing there', async () => {
    first = await startProgram(bin, sandbox);
    const lockFile = join(data, LOCK_FILE);
    assert.equal(readFileSync(lockFile, 'utf8'), `${first.origin}\n`, 'the lock file names the address served');

    // Accounts asks the cookie store of a cookie site, which opens a connection of its own beside
    // the program's one.
    await callMethod(first, 'ListTrackerAuthCapabilities');
    await callMethod(first, 'GetTrackerAuthStatus', 'AR');
    const db = join(data, DB_FILE);
    const wal = inode(`${db}-wal`);
    const shm = inode(`${db}-shm`);
    assert.ok(wal !== null && shm !== null, 'the first program has no WAL');
    // Another process's connection that comes and goes must find the first one still there:
    // otherwise it folds the WAL into the file and deletes -wal and -shm under it.
    const other = spawnSync('sqlite3', [db, 'SELECT COUNT(*) > 0 FROM config_settings;'], { encoding: 'utf8' });
    assert.equal(other.status, 0, `sqlite3 failed: ${other.stderr}`);
    assert.equal(other.stdout, '1\n');
    assert.equal(inode(`${db}-wal`), wal, 'the first program lost its WAL');
    assert.equal(inode(`${db}-shm`), shm, 'the first program lost its shared memory');

    const before = snapshot(data);
    for (const args of [[], ['-config', configFile]]) {
      const second = await runToEnd(sandbox, args);
      const why = `${args.join(' ')}\n${second.stdout}\n${second.stderr}`;
      assert.notEqual(second.code, 0, `the second start ended with 0\n${why}`);
      assert.equal(second.signal, null, why);
      assert.equal(second.stderr, `pomex is already running for this data root at ${first.origin}\n`, why);
      assert.doesNotMatch(second.stdout, /serving on/, why);
      assert.deepEqual(snapshot(data), before, `the refused start changed the data root\n${why}`);
    }
    assert.ok(lockHeld(lockFile), "the first program's lock is gone");
    // The first goes on as before.
    await callMethod(first, 'GetLogExclusions');
    assert.equal(readFileSync(lockFile, 'utf8'), `${first.origin}\n`);
  });

  it('refuses a start whose settings file names a database in the data root in use, before it serves', async () => {
    // A program of another data root whose -config names the first one's database: refused
    // before it prints an address that would vanish at once.
    const elsewhere = makeSandbox();
    try {
      seedSettings(elsewhere);
      const named = join(elsewhere.work, 'elsewhere.yaml');
      writeFileSync(named, [...UNREACHABLE_CLIENT_LINES, 'main_settings:', `  db_path: "${join(data, DB_FILE)}"`, ''].join('\n'));
      const before = snapshot(data);
      const second = await runToEnd(elsewhere, ['-config', named]);
      const why = `${second.stdout}\n${second.stderr}`;
      assert.notEqual(second.code, 0, `the start ended with 0\n${why}`);
      assert.equal(second.signal, null, why);
      assert.doesNotMatch(second.stdout, /serving on/, why);
      assert.match(second.stderr, new RegExp(`pomex is already running for this data root at ${first.origin.replace(/[.?]/g, '\\$&')}\n$`), why);
      assert.deepEqual(snapshot(data), before, `the refused start changed the data root\n${why}`);
    } finally {
      elsewhere.remove();
    }
    await callMethod(first, 'GetLogExclusions');
  });

  it('refuses a database of a newer pomex before it serves, with the data root as it was, modes included', async () => {
    const newer = makeSandbox();
    let ran = null;
    try {
      const root = seedSettings(newer);
      ran = await startProgram(bin, newer);
      await ran.stop();
      ran = null;
      const db = join(root, DB_FILE);
      const marked = spawnSync('sqlite3', [db, "INSERT INTO schema_migrations (id, applied_at) VALUES ('2099_01_future_step', 'x');"], { encoding: 'utf8' });
      assert.equal(marked.status, 0, `sqlite3 failed: ${marked.stderr}`);
      // A newer build may leave its file readable to others; the refusal must not narrow it.
      chmodSync(db, 0o644);
      const withModes = () => Object.fromEntries(Object.entries(snapshot(root)).map(([f, s]) => [f, { ...s, mode: statSync(join(root, f)).mode & 0o7777, bytes: readFileSync(join(root, f)).toString('base64') }]));
      const before = withModes();
      const refused = await runToEnd(newer);
      const why = `${refused.stdout}\n${refused.stderr}`;
      assert.equal(refused.code, 1, why);
      assert.doesNotMatch(refused.stdout, /serving on/, why);
      // Said as every refusal of a start is, in the words the dialog shows with a display.
      assert.equal(refused.stderr, 'this database was written by a newer pomex (migration 2099_01_future_step): start that version, or restore a backup\n', why);
      assert.deepEqual(withModes(), before, `the refused start changed the data root\n${why}`);
    } finally {
      await ran?.stop();
      newer.remove();
    }
  });

  it('starts over the lock a killed program left, and writes its own address there', async () => {
    const lockFile = join(data, LOCK_FILE);
    const killed = await first.stop('SIGKILL');
    assert.equal(killed.signal, 'SIGKILL');
    const stale = first.origin;
    first = null;
    assert.equal(readFileSync(lockFile, 'utf8'), `${stale}\n`, 'the killed program left its address');
    assert.ok(!lockHeld(lockFile), 'the system dropped the lock with the program');

    next = await startProgram(bin, sandbox);
    // The port kept with the data root is free again: the next start serves there.
    assert.equal(next.origin, stale);
    assert.equal(readFileSync(lockFile, 'utf8'), `${next.origin}\n`);
    assert.ok(lockHeld(lockFile));
    await callMethod(next, 'GetLogExclusions');

    // An orderly end leaves no address behind.
    const ended = await next.stop();
    next = null;
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.equal(readFileSync(lockFile, 'utf8'), '');
    assert.ok(existsSync(join(data, DB_FILE)));
  });
});
