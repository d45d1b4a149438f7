import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { aboutRows, dvdMenuCapabilityText } from './about';
import { taskLine } from './components';
import { accountMessage, clientLoginAnswer, keyWarnings, metadataDoneNote, storedChoiceNote } from './plain';
import { coreReasonText, fieldOrder } from './settings-form';

describe('the start banner', () => {
  it('says a missing client value in words and keeps the validation text for the details', () => {
    const cases: Array<[string, string]> = [
      ['torrent_clients.qbittorrent.url or qbit_url is required', 'The torrent client “qbittorrent” has no Web UI address yet. Fill it in under Torrent clients, or remove the client.'],
      ['torrent_clients.seed.password or qbit_pass is required', 'The torrent client “seed” has no Web UI password yet. Fill it in under Torrent clients, or remove the client.'],
      ['torrent_clients.box.linked_folder is required when linking is enabled', 'The torrent client “box” has no linked folder yet when linking is enabled. Fill it in under Torrent clients, or remove the client.'],
      ['main_settings.input_history_limit must be zero or greater', 'The setting “Input history limit” must be zero or greater.'],
      ['the settings could not be loaded', 'The settings could not be loaded.'],
    ];
    for (const [reason, want] of cases) {
      const said = coreReasonText(reason);
      expect([reason, said.headline]).toEqual([reason, want]);
      expect(said.headline).not.toMatch(/qbit_|_url|torrent_clients\./);
    }
    expect(coreReasonText('config: torrent_clients.qbittorrent.url or qbit_url is required').details).toBe('torrent_clients.qbittorrent.url or qbit_url is required');
  });
});

describe('answers said in words', () => {
  it('say that no playlist choice is stored yet, and a failure to read one apart', () => {
    expect(storedChoiceNote('gui: not found')).toEqual({ headline: 'No choice is stored for this disc yet; the main feature is proposed.', details: '' });
    expect(storedChoiceNote('gui: db: database is locked')).toEqual({ headline: 'The stored choice could not be read; the main feature is proposed.', details: 'gui: db: database is locked' });
    expect(storedChoiceNote(null)).toBeNull();
  });

  it('cut a client login answer down to its cause', () => {
    const chain = 'login error: error making post request: http://127.0.0.1:9/api/v2/auth/login: Post "http://127.0.0.1:9/api/v2/auth/login": dial tcp 127.0.0.1:9: connect: connection refused';
    expect(clientLoginAnswer(`qBittorrent at http://127.0.0.1:9 could not be reached (${chain}).`)).toEqual({
      headline: 'qBittorrent at http://127.0.0.1:9 could not be reached (connection refused). Check its address and port, and that its Web UI is on.',
      details: chain,
    });
    // An answer that is words already stays whole.
    const plain = 'qBittorrent at http://127.0.0.1:8080 accepted the login (Web API 2.9.3).';
    expect(clientLoginAnswer(plain)).toEqual({ headline: plain, details: '' });
  });

  it('say what an account test that cannot run means for the key', () => {
    for (const m of ['remote auth validation is not supported for this tracker', 'remote auth validation is not supported']) {
      const said = accountMessage(m);
      expect(said.headline).toMatch(/cannot be tested from here.*API key/);
      expect(said.details).toBe(m);
    }
    expect(accountMessage('remote auth check succeeded')).toEqual({ headline: 'remote auth check succeeded', details: '' });
  });

  it('name a refused TMDB key on the done Metadata step', () => {
    const p = { ReleaseName: 'Film 2020 1080p', Warnings: ['TMDB refused the API key'], SideLookupWarnings: [] };
    expect(metadataDoneNote(p)).toBe('Release name: Film 2020 1080p · TMDB refused the API key, see the warning');
    expect(keyWarnings(p.Warnings)).toEqual([{ text: expect.stringMatching(/Check the TMDB API key/), setting: 'main_settings.tmdb_api', raw: 'TMDB refused the API key' }]);
    expect(metadataDoneNote({ ReleaseName: 'X', Warnings: ['Source URL lookup failed; using default metadata lookup flow.'], SideLookupWarnings: [{}] })).toBe('Release name: X · 1 lookup skipped, see the warning');
  });

  it('say a progress message once', () => {
    const cases: Array<[string, string, 'running' | 'done' | 'failed', string[]]> = [
      ['torrent', 'Torrent ready', 'done', ['Torrent ready']],
      ['torrent', 'Hashing 12/40 pieces', 'running', ['making the torrent', 'Hashing 12/40 pieces']],
      ['upload', 'Uploaded', 'done', ['Uploaded']],
      ['upload', 'request timed out after 40s', 'failed', ['uploading', 'request timed out after 40s']],
      ['client_injection', '', 'running', ['handing to the torrent client']],
    ];
    for (const [task, msg, state, want] of cases) expect([task, msg, taskLine(task, msg, state)]).toEqual([task, msg, want]);
  });
});

describe('the About box', () => {
  const engine = { EngineVersion: '1.0.0', SchemaVersion: 1, SupportedFeatures: ['ifo_inventory', 'nav_buttons'], FFmpegVersion: 'ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers', FFmpegDVDVideo: false, MissingFFmpegOptions: ['-menu', '-menu_lu'], Renderer: 'sectors' };
  const info = { version: '0.4.0', buildIdentifier: '', runtimeVersion: 'g++ 12', os: 'linux', arch: 'amd64', uptime: '3m', uptimeSeconds: 180, dvdMenuEngine: engine, dvdMenuCapabilityStatus: 'incompatible', dvdMenuCapabilityMessage: 'FFmpeg lacks required dvdvideo menu options: -menu, -menu_lu. Menus are rendered by …' };

  it('shows each fact in words, no record as JSON on its face', () => {
    const rows = Object.fromEntries(aboutRows(info).map((r) => [r.label, r]));
    expect(rows.FFmpeg.value).toBe('5.1.6-0+deb12u1');
    expect(rows['DVD menu capture'].value).toMatch(/^Available: .*lacks menu, menu_lu/);
    expect(rows['DVD menu capture'].details).toBe(info.dvdMenuCapabilityMessage);
    expect(rows['DVD menu engine'].value).toBe('version 1.0.0; ifo inventory, nav buttons');
    expect(rows['DVD menu engine'].details).toContain('"FFmpegVersion"');
    expect(rows.Build.value).toBe('Unavailable');
    for (const r of aboutRows(info)) expect([r.label, r.value]).not.toEqual([r.label, expect.stringMatching(/[{}]/)]);
  });

  it('says what DVD menu capture can do for each capability', () => {
    expect(dvdMenuCapabilityText('available', { Renderer: 'dvdvideo' })).toBe('Available: FFmpeg reads the DVD menus itself.');
    expect(dvdMenuCapabilityText('incompatible', { MissingFFmpegOptions: ['-pgc'] })).toBe('Not available: this FFmpeg cannot read DVD menus (it lacks pgc).');
    expect(dvdMenuCapabilityText('unavailable', {})).toMatch(/^Not available: FFmpeg was not found/);
    const missing = aboutRows({ ...info, dvdMenuEngine: {}, dvdMenuCapabilityStatus: 'unavailable' }).find((r) => r.label === 'FFmpeg');
    expect(missing?.value).toBe('Not found');
  });
});

describe('the settings form', () => {
  it('keeps the fields in place when a typed field joins the document or a save exports it elsewhere', () => {
    const path = ['TorrentClients', 'qbittorrent'];
    const fresh = { Type: 'qbit', QbitPort: 8080, Extra: { A: 1 } };
    const typed = { ...fresh, QbitURL: 'http://127.0.0.1' };
    const exported = { Type: 'qbit', QbitURL: 'http://127.0.0.1', QbitPort: 8080, Extra: { A: 1 } };
    const order = (d: Record<string, unknown>) => fieldOrder(path, d).plain.map((f) => f.key);
    expect(order(fresh)).toEqual(['QbitURL', 'QbitPort', 'QbitUser', 'QbitPass', 'Type']);
    expect(order(typed)).toEqual(order(fresh));
    expect(order(exported)).toEqual(order(fresh));
    expect(fieldOrder(path, fresh).plain.filter((f) => f.absent).map((f) => f.key)).toEqual(['QbitURL', 'QbitUser', 'QbitPass']);
    expect(fieldOrder(path, fresh).nested).toEqual(['Extra']);
    // Without a template the document's order holds.
    expect(fieldOrder(['Logging'], { MaxFiles: 3, Level: 'info' }).plain.map((f) => f.key)).toEqual(['MaxFiles', 'Level']);
  });
});

describe('the page', () => {
  it('asks for the manifest with the cookie the loopback server wants', () => {
    const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
    expect(html).toMatch(/<link rel="manifest"[^>]*crossorigin="use-credentials"/);
  });

  it('lets the steps of a short last row fill it on narrow screens', () => {
    const css = readFileSync(new URL('./styles.css', import.meta.url), 'utf8');
    const medium = css.slice(css.indexOf('@media (max-width: 1000px)'), css.indexOf('@media (max-width: 640px)'));
    expect(medium).toMatch(/\.steps > li \{[^}]*flex: 1 1 calc\(25%/);
    expect(medium).not.toMatch(/\.steps \{[^}]*grid-template-columns/);
    expect(css.slice(css.indexOf('@media (max-width: 640px)'))).toMatch(/\.steps > li \{[^}]*flex-basis: calc\(50%/);
    // The release options take the panel's width there, as the path and the trackers do.
    expect(css.slice(css.indexOf('@media (max-width: 640px)'))).toMatch(/\.release-options > label \{[^}]*flex-basis: 100%/);
  });
});
