// A browser's cookie export holds every site's cookies. Pasted on the Accounts screen for HDB, or
// placed in the data root's cookies/ folder as HDB's file before the first start, only HDB's
// cookies are kept: HDB's site (a loopback fake) receives those alone, and the screen says how
// many were kept and which sites' cookies were left out.
//
//   node cookies-site.e2e.mjs <path to the pomex program>
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { UI_TIMEOUT_MS, UNREACHABLE_CLIENT_LINES, loadBrowserKit, launchBrowser, makeSandbox, startProgram, writeSeedSettings } from './kit/harness.mjs';
import { programAndOutput, stopReleaseRun } from './kit/release-kit.mjs';

const OVERALL_LIMIT_MS = 10 * 60_000;
const { bin } = programAndOutput('cookies-site.e2e.mjs', 'cookies-site');
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);

// HDB's upload page as the account check reads it.
const UPLOAD_PAGE = '<html><form action="/upload/upload" method="post"><input name="file"><select name="category"></select></form></html>';

/** HDB on loopback: answers its upload page and records the Cookie header of every request. */
async function startHDBFake() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ method: req.method, path: req.url, cookie: req.headers.cookie ?? '' });
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(UPLOAD_PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, requests, close: () => new Promise((r) => server.close(r)) };
}

/** The cookie names a request carried. */
const cookieNames = (header) =>
  header
    .split(';')
    .map((p) => p.trim().split('=')[0])
    .filter(Boolean)
    .sort();

// An export holding HDB's cookies (reached at 127.0.0.1 here), PTP's session and an unrelated site's.
const EXPORT = [
  '# Netscape HTTP Cookie File',
  '127.0.0.1\tFALSE\t/\tFALSE\t0\tuid\t7',
  '#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\tzqhdbpass',
  '127.0.0.1\tFALSE\t/\tFALSE\t0\thash\tzqhdbhash',
  '.passthepopcorn.me\tTRUE\t/\tTRUE\t0\tsession\tzqptpsession',
  '.passthepopcorn.me\tTRUE\t/\tTRUE\t0\tpass\tzqptppass',
  '.unrelated.example\tTRUE\t/\tFALSE\t0\t_ga\tzqelsewhere',
  '',
].join('\n');

function seed(sandbox, hdb) {
  return writeSeedSettings(
    sandbox,
    [
      'main_settings:',
      '  update_notification: false',
      'trackers:',
      '  HDB:',
      `    url: "${hdb.base}"`,
      '    username: "e2e"',
      '    passkey: "e2e-passkey-not-a-secret"',
      ...UNREACHABLE_CLIENT_LINES,
      '',
    ].join('\n'),
  );
}

/** HDB's account on the Accounts screen, opened: among those set up, else found by the filter. */
async function openHDB(page) {
  await page.getByTestId('nav-accounts').click();
  const listed = page.getByTestId('accounts-configured');
  await listed.waitFor();
  const isHDB = (loc) => loc.locator('details.account').filter({ has: page.locator('summary', { hasText: /^\s*HDB\b/ }) }).first();
  let account = isHDB(listed);
  if ((await account.count()) === 0) {
    const others = page.getByTestId('accounts-others');
    if (!(await others.evaluate((d) => d.open))) await others.locator('summary').first().click();
    await page.getByTestId('accounts-filter').fill('HDB');
    account = isHDB(others);
  }
  await account.waitFor();
  if (!(await account.evaluate((d) => d.open))) await account.locator('summary').click();
  return account;
}

/** Presses Test and waits for the site to be asked; answers the Cookie header it got. */
async function testSends(page, account, hdb) {
  const before = hdb.requests.length;
  await account.getByRole('button', { name: 'Test', exact: true }).click();
  const deadline = Date.now() + UI_TIMEOUT_MS;
  while (hdb.requests.length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(hdb.requests.length > before, 'HDB was never asked');
  return hdb.requests.slice(before);
}

describe('cookies of one site only', () => {
  for (const road of ['paste', 'a file placed before the first start']) {
    describe(road, () => {
      const sandbox = makeSandbox();
      let hdb = null;
      let app = null;
      let browser = null;
      let page = null;

      before(async () => {
        hdb = await startHDBFake();
        const dir = seed(sandbox, hdb);
        if (road !== 'paste') {
          mkdirSync(join(dir, 'cookies'), { recursive: true, mode: 0o700 });
          writeFileSync(join(dir, 'cookies', 'HDB.txt'), EXPORT, { mode: 0o600 });
        }
        app = await startProgram(bin, sandbox);
        browser = await launchBrowser(chromium, chromiumPath, sandbox);
        const context = await browser.newContext({ viewport: { width: 1200, height: 820 } });
        context.setDefaultTimeout(UI_TIMEOUT_MS);
        page = await context.newPage();
        await page.goto(app.address);
      });

      after(() => stopReleaseRun({ browser, app }, hdb ? { hdb } : {}, sandbox));

      it("sends HDB its own cookies alone and says what was left out", async () => {
        let account = await openHDB(page);
        if (road === 'paste') {
          await account.getByRole('button', { name: 'Paste cookies' }).click();
          await account.getByLabel('cookie file content').fill(EXPORT);
          await account.getByRole('button', { name: 'Import', exact: true }).click();
          // Set up now, the account moves among those set up: it is opened there.
          const said = page.getByTestId('account-cookies-left-out-HDB');
          await said.waitFor({ state: 'attached' });
          account = await openHDB(page);
          await said.waitFor();
          assert.equal(
            (await said.innerText()).trim(),
            'Kept 3 cookies of HDB; left out the cookies of passthepopcorn.me and unrelated.example, which belong to other sites and are never sent to HDB.',
          );
        }
        account = await openHDB(page);
        await account.locator('summary').filter({ hasText: '(3 cookies)' }).waitFor();
        const asked = await testSends(page, account, hdb);
        for (const r of asked) {
          assert.deepEqual(cookieNames(r.cookie), ['hash', 'pass', 'uid'], `${r.method} ${r.path}`);
          assert.ok(!r.cookie.includes('zqptp') && !r.cookie.includes('zqelsewhere'), r.cookie);
        }
        assert.ok(!(await page.content()).includes('zq'), 'no cookie value reaches the page');
        assert.ok(!app.output().includes('zq'), 'no cookie value reaches the output');
      });
    });
  }
});
