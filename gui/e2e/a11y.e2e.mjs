// Every screen of the real program in browser mode, checked by axe-core in the light and the dark
// colour scheme at 1440 px: no violation of its rules (WCAG 2 A and AA, and its best practices).
// The release screen is checked in the states that draw the most: a metadata preview running,
// uploaded image links, a duplicate check with a hit, an upload the site took while the torrent
// client did not. The jobs and site answers come from routes in the page (page-calls.mjs).
//
//   node a11y.e2e.mjs <path to the pomex program>
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { answerCalls, answerSteps, fakeSteps, metadataPreview } from './kit/page-calls.mjs';
import { UI_TIMEOUT_MS, loadBrowserKit, launchBrowser, makeSandbox, seedSettings, startProgram } from './kit/harness.mjs';

const OVERALL_LIMIT_MS = 15 * 60_000;
const VIEWPORT = { width: 1440, height: 900 };
const SCHEMES = ['light', 'dark'];

const given = process.argv[2] ?? process.env.POMEX_BIN;
if (!given) {
  console.error('usage: node a11y.e2e.mjs <path to pomex>');
  process.exit(2);
}
const bin = resolve(given);
const { chromium, chromiumPath } = await loadBrowserKit(OVERALL_LIMIT_MS);
let axeSource;
try {
  axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
} catch (err) {
  console.error(`gui e2e: axe-core is not installed in gui/e2e (run scripts/setup.sh): ${err.message}`);
  process.exit(1);
}

/** The page's violations as lines: rule, impact, and each element with what fails. */
async function violations(page) {
  // Evaluated through the browser's debugging channel: the page's own policy refuses inline scripts.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`) }));
  });
  return found.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) ${n}`));
}

describe('every screen meets the accessibility rules, light and dark', () => {
  const sandbox = makeSandbox();
  seedSettings(sandbox, ['screenshot_handling:', '  min_successful_image_uploads: 0']);
  let app = null;
  let browser = null;

  before(async () => {
    app = await startProgram(bin, sandbox);
    browser = await launchBrowser(chromium, chromiumPath, sandbox);
  });

  after(async () => {
    try {
      await browser?.close();
    } finally {
      try {
        await app?.stop();
      } finally {
        sandbox.remove();
      }
    }
  });

  for (const colorScheme of SCHEMES) {
    it(`checks each screen and the release steps in the ${colorScheme} scheme`, async () => {
      const name = `A11y.${colorScheme}.2021.1080p.WEB-DL-GRP`;
      const release = join(sandbox.work, name);
      mkdirSync(release, { recursive: true });
      writeFileSync(join(release, `${name}.mkv`), '');
      const context = await browser.newContext({ colorScheme, viewport: VIEWPORT });
      context.setDefaultTimeout(UI_TIMEOUT_MS);
      const report = [];
      const check = async (where) => {
        for (const v of await violations(page)) report.push(`${where}: ${v}`);
      };
      // The preview answers once the running state was checked.
      let previewDone;
      const previewHeld = new Promise((r) => {
        previewDone = r;
      });
      const page = await context.newPage();
      const warned = {
        tracker: 'BLU',
        status: 'uploaded-with-warnings',
        task: 'client_injection',
        taskStatus: 'failed',
        message: 'uploaded with warnings: qbittorrent did not take the torrent: it could not be reached',
        warning: 'qbittorrent did not take the torrent: it could not be reached at 127.0.0.1:9',
        canHandToClient: true,
        completedPieces: 0,
        totalPieces: 0,
        percent: 100,
        hashRateMiB: 0,
        uploadedCount: 1,
      };
      // The program's step answers follow the faked preview.
      const steps = fakeSteps();
      await answerSteps(page, steps);
      await answerCalls(page, {
        FetchMetadata: async (p) => {
          await previewHeld;
          const preview = metadataPreview(p, `A11y ${colorScheme} 2021 1080p WEB-DL-GRP`);
          steps.set('metadata', 'done', preview.ReleaseName);
          return preview;
        },
        ListUploadedImages: (p) => [
          { SourcePath: p, ImagePath: `${p}/shots/1.png`, Host: 'pixhost', UsageScope: 'global', ImgURL: 'http://127.0.0.1:1/t/1.png', RawURL: 'http://127.0.0.1:1/i/1.png', WebURL: 'http://127.0.0.1:1/s/1', SizeBytes: 1, UploadedAt: '2026-01-02T03:04:05Z' },
        ],
        StartDupeCheck: () => 'e2e-a11y-dupes',
        GetDupeCheckSnapshot: (id) => ({
          jobID: id,
          sourcePath: release,
          status: 'completed',
          trackers: [{ tracker: 'BLU', status: 'completed', message: '', result: { Filtered: [{ Name: 'A11y 2021 1080p WEB-DL-OTHER', Link: '', SizeText: '4 GiB', Type: 'WEB-DL', Res: '1080p' }] }, startedAt: '', finishedAt: '' }],
          completedCount: 1,
          totalCount: 1,
          summary: null,
          error: '',
          startedAt: '',
          finishedAt: '',
        }),
        StartTrackerUpload: () => 'e2e-a11y-upload',
        GetTrackerUploadSnapshot: (id) => ({ jobID: id, status: 'completed_with_errors', currentTask: '', currentMessage: '', currentPercent: 100, trackers: [warned], failedTrackers: null, uploadedCount: 1, error: warned.warning }),
        ListHistory: () => [{ SourcePath: release, ReleaseTitle: name, ReleaseSource: 'WEB-DL', ReleaseResolution: '1080p', MetadataUpdatedAt: '', LatestUploadStatus: 'Uploaded with warnings', LatestUploadAt: '', RuleFailureCount: 1, RuleWarningCount: 1 }],
      });
      try {
        await page.goto(`${app.address}#/release`);
        await page.getByTestId('release-path').fill(release);
        await page.getByTestId('release-open').click();
        await page.locator('[data-testid="step-open"][data-state="done"]').waitFor();
        await page.getByTestId('release-trackers').fill('BLU');
        await check('release, opened');

        await page.getByTestId('step-metadata').click();
        await page.getByTestId('metadata-run').click();
        await page.locator('[data-testid="step-status-metadata"][data-state="running"]').waitFor();
        await check('release, metadata running');
        previewDone();
        await page.locator('[data-testid="step-status-metadata"][data-state="done"]').waitFor();

        await page.getByTestId('step-images').click();
        await page.getByTestId('image-link').waitFor();
        await check('release, images');

        await page.getByTestId('step-dupes').click();
        await page.getByTestId('dupes-run').click();
        await page.getByTestId('dupe-hit').waitFor();
        await check('release, duplicates');

        await page.getByTestId('step-upload').click();
        await page.getByTestId('upload-run').click();
        await page.getByTestId('upload-confirmation').waitFor();
        await check('release, upload confirmation');
        await page.getByTestId('upload-confirm').click();
        await page.locator('[data-testid="upload-tracker"][data-state="warned"]').waitFor();
        await check('release, upload with warnings');

        for (const screen of ['settings', 'accounts', 'log', 'history', 'about']) {
          await page.getByTestId(`nav-${screen}`).click();
          await page.getByTestId('screen-heading').filter({ hasText: new RegExp(screen, 'i') }).waitFor({ state: 'attached' });
          // Each screen's own content is in before it is checked.
          if (screen === 'settings') await page.getByTestId('settings-save').waitFor();
          if (screen === 'accounts') await page.getByTestId('accounts-loading').waitFor({ state: 'detached' });
          if (screen === 'history') {
            await page.getByRole('button', { name: name }).click();
            await page.getByTestId('history-overview').waitFor();
          }
          await check(screen);
        }
        assert.deepEqual(report, [], `${colorScheme}:\n${report.join('\n')}`);
      } finally {
        await context.close();
      }
    });
  }
});
