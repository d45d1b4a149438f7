// What the runs that take a release through the program share: every outside address on a
// loopback fake, the seeded settings of a UNIT3D tracker, and waits on the release screen.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const PNG_MAGIC = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The names of the program's endpoint table, read from its source so a new entry is covered too. */
export function endpointNames() {
  const source = readFileSync(join(here, '..', '..', 'src', 'endpoints', 'endpoints.cpp'), 'utf8');
  const names = [...source.matchAll(/Entry\{"([a-z0-9_]+)",/g)].map((m) => m[1]);
  assert.ok(names.length > 10, 'the endpoint table was not found in src/endpoints/endpoints.cpp');
  return names;
}

/**
 * The trackers of the embedded defaults that carry a site address, read from them so a new
 * tracker is covered too. The run points every one of them at the catch-all: whatever the
 * program or the page asks of a tracker site (an icon, a banned-group list) stays on loopback.
 */
export function defaultTrackerSites() {
  const yaml = readFileSync(join(here, '..', '..', 'src', 'config', 'defaults.yaml'), 'utf8');
  const section = /^trackers:\n((?:[ #].*\n|\n)*)/m.exec(yaml);
  assert.ok(section, 'no trackers section in src/config/defaults.yaml');
  const sites = [];
  let current = null;
  for (const line of section[1].split('\n')) {
    const key = /^ {2}([A-Z0-9]+):\s*$/.exec(line);
    if (key) current = key[1];
    else if (current && /^ {4}url:/.test(line)) sites.push(current);
  }
  assert.ok(sites.length > 10, 'no tracker sites found in src/config/defaults.yaml');
  return sites;
}

/**
 * The endpoint table with every address on the catch-all but the metadata APIs and the image
 * host, checked to be loopback addresses.
 */
export function loopbackEndpoints(fakes) {
  const addresses = Object.fromEntries(endpointNames().map((n) => [n, `${fakes.catchAll.base}/${n}`]));
  Object.assign(addresses, {
    tmdb: fakes.metadata.tmdbBase,
    tmdb_images: fakes.metadata.tmdbImages,
    imdb_graphql: fakes.metadata.imdbGraphQL,
    ...(fakes.pixhost ? { pixhost: fakes.pixhost.base } : {}),
  });
  for (const [name, address] of Object.entries(addresses)) assert.match(address, /^http:\/\/127\.0\.0\.1:\d+(\/|$)/, name);
  return addresses;
}

/** The settings of one UNIT3D tracker on its fake, every other tracker site on the catch-all. */
export function trackerSettingsLines(tracker, apiKey, { unit3d, catchAll }) {
  const others = defaultTrackerSites()
    .filter((t) => t !== tracker)
    .flatMap((t) => [`  ${t}:`, `    url: "${catchAll.base}/site/${t.toLowerCase()}"`]);
  return [
    'trackers:',
    `  default_trackers: ["${tracker}"]`,
    `  ${tracker}:`,
    `    api_key: "${apiKey}"`,
    `    url: "${unit3d.base}"`,
    // The duplicate search takes the site from the announce address (else the catalog's), the
    // upload from `url`: both name the fake.
    `    announce_url: "${unit3d.base}/announce/e2e-passkey"`,
    ...others,
  ];
}

/** The PNG's width and height from its header. */
export function pngSize(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(PNG_MAGIC), 'not a PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

export async function waitFor(what, probe, timeoutMs, everyMs = 500) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > until) throw new Error(`${what}: not seen within ${timeoutMs} ms (last: ${last?.message ?? JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** Opens a step of the release and answers its panel. */
export async function openStep(page, id) {
  await page.getByTestId(`step-${id}`).click();
  const panel = page.getByTestId(`step-panel-${id}`);
  await panel.waitFor();
  return panel;
}

/** Waits until a step's status line says done, failing early with its text when it failed. */
export async function stepDone(page, id, timeout) {
  const status = page.getByTestId(`step-status-${id}`);
  await status.and(page.locator('[data-state="done"], [data-state="failed"]')).waitFor({ timeout });
  const state = await status.getAttribute('data-state');
  if (state !== 'done') {
    const panel = page.getByTestId(`step-panel-${id}`);
    assert.fail(`step ${id} ended ${state}: ${(await panel.innerText()).slice(0, 2000)}`);
  }
}
