// The real program under a launcher that reads the address line and then stops reading its
// standard output and error: the pipes fill, and the program must go on answering, keep every
// line in its log file and end on SIGTERM.
//
//   node console.e2e.mjs <path to the pomex program>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, describe, it } from 'node:test';
import { DATA_FOLDER, START_TIMEOUT_MS, STOP_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, makeSandbox, programEnv, writeSeedSettings } from './kit/harness.mjs';

// Each call logs three lines of about 300 bytes at debug level: together far more than a pipe,
// the launcher's own buffer and the program's console backlog hold.
const CALLS = 1000;
const PADDING = 'x'.repeat(200);
const PARALLEL = 8;
// Bounds how long a stalled program can hold the test; never decides a pass.
const CALL_TIMEOUT_MS = 60_000;

const SERVING_LINE = /^pomex: serving on (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]+)\s*$/m;
const LOST_LINE = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} WARN: logging: (\d+) console lines lost$/gm;

const given = process.argv[2] ?? process.env.POMEX_BIN;
if (!given) {
  console.error('usage: node console.e2e.mjs <path to pomex>');
  process.exit(2);
}
const bin = resolve(given);

describe('pomex with a console nobody reads', () => {
  const sandbox = makeSandbox();
  writeSeedSettings(
    sandbox,
    ['logging:', '  level: "debug"', '  file_enabled: true', ...UNREACHABLE_CLIENT_LINES, ''].join('\n'),
  );
  let child = null;

  after(() => {
    if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    sandbox.remove();
  });

  it('answers calls, keeps the log file whole and ends on SIGTERM while its output is unread', async () => {
    child = spawn(bin, [], { cwd: sandbox.work, env: programEnv(sandbox), stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
    // Standard error is never read; standard output only up to the address line.
    child.stderr.pause();
    let stdout = '';
    const onData = (d) => {
      stdout += d;
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (!SERVING_LINE.test(stdout)) {
      assert.ok(Date.now() < deadline, `pomex printed no address\n${stdout}`);
      assert.equal(child.exitCode, null, `pomex exited before serving\n${stdout}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    child.stdout.pause();
    const [, origin, token] = SERVING_LINE.exec(stdout);

    const call = async (method, ...args) => {
      const res = await fetch(`${origin}/bridge/call/${method}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pomex-Token': token },
        body: JSON.stringify(args),
        signal: AbortSignal.timeout(CALL_TIMEOUT_MS),
      });
      assert.equal(res.status, 200, `${method}: HTTP ${res.status}`);
      const body = await res.json();
      assert.equal(body.error, undefined, `${method}: ${body.error}`);
      return body.result;
    };

    let next = 0;
    await Promise.all(
      Array.from({ length: PARALLEL }, async () => {
        while (next < CALLS) await call('DeleteHistoryRelease', `/e2e/unread-console-${next++}-${PADDING}`);
      }),
    );
    await call('GetApplicationInfo');

    // Reading again, the console says how many lines it lost, then takes new ones. A line logged
    // while the backlog still drains is rightly dropped too, so the new line is logged only once
    // the notice (written after everything held before it) has come out.
    child.stdout.resume();
    const drained = Date.now() + CALL_TIMEOUT_MS;
    const lostLines = () => [...stdout.matchAll(LOST_LINE)];
    while (lostLines().length === 0 && Date.now() < drained) await new Promise((r) => setTimeout(r, 50));
    const lost = lostLines().reduce((n, m) => n + Number(m[1]), 0);
    assert.ok(lost > 0, `no console line was reported lost\n${stdout.slice(-2000)}`);
    await call('DeleteHistoryRelease', '/e2e/after-the-stall');
    const after = Date.now() + CALL_TIMEOUT_MS;
    while (!stdout.includes('path=/e2e/after-the-stall') && Date.now() < after) await new Promise((r) => setTimeout(r, 50));
    assert.ok(stdout.includes('path=/e2e/after-the-stall'), 'the console took no line after the stall');

    child.kill('SIGTERM');
    let timer;
    const late = new Promise((r) => {
      timer = setTimeout(r, STOP_TIMEOUT_MS, null);
    });
    const ended = await Promise.race([exited, late]);
    clearTimeout(timer);
    assert.deepEqual(ended, { code: 0, signal: null }, 'pomex did not end on SIGTERM');

    const log = readFileSync(join(sandbox.config, DATA_FOLDER, 'logs', 'pomex.log'), 'utf8');
    const completed = log.match(/INFO: core: delete history release completed path=\/e2e\/unread-console-\d+-x+$/gm) ?? [];
    assert.equal(completed.length, CALLS);
  });
});
