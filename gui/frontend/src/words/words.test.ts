import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { aboutRows, dvdMenuCapabilityText } from './about';
import { h, type VNode } from 'preact';
import { RuleFailureLine, taskLine, WordedWarning } from '../components/components';
import { menuCaptureCounts, menuCaptureNote } from '../release/state/dvdmenu';
import { accountMessage, clientLoginAnswer, idSourceText, loginCredentialsMissing, keyWarnings, metadataDoneNote, releaseNameTerms, settingMark, sideLookupNote, storedChoiceNote } from './plain';
import { hostFeedbackText } from '../release/state/descriptions';
import { coreReasonText, fieldOrder } from './settings-form';
import { clientRefusalText } from '../release/state/upload-rows';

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
    expect(accountMessage('remote auth check succeeded')).toEqual({ headline: 'remote auth check succeeded', details: '', setting: '' });
  });

  it('say where the user name and password of a login are set when they are missing', () => {
    for (const m of ['username/password missing', 'cookies or username/password missing']) {
      expect(accountMessage(m, 'THR')).toEqual({
        headline: 'No user name and password are set for THR: the login takes them from its fields in Settings. Set them there, save, and log in again.',
        details: m,
        setting: 'trackers.THR.username',
      });
    }
    expect(loginCredentialsMissing('gui: tracker auth: auth required: username/password missing')).toBe(true);
    expect(loginCredentialsMissing('login failed')).toBe(false);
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
      ['tracker_upload', 'the site answered 503', 'failed', ['uploading to the tracker', 'the site answered 503']],
      ['tracker_upload', 'Uploading to AITHER', 'running', ['Uploading to AITHER']],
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
    expect(order(fresh)).toEqual(['QbitURL', 'QbitPort', 'QbitUser', 'QbitPass', 'LocalPath', 'RemotePath', 'Type']);
    expect(order(typed)).toEqual(order(fresh));
    expect(order(exported)).toEqual(order(fresh));
    expect(fieldOrder(path, fresh).plain.filter((f) => f.absent).map((f) => f.key)).toEqual(['QbitURL', 'QbitUser', 'QbitPass', 'LocalPath', 'RemotePath']);
    expect(fieldOrder(path, fresh).nested).toEqual(['Extra']);
    // Without a template the document's order holds.
    expect(fieldOrder(['Logging'], { MaxFiles: 3, Level: 'info' }).plain.map((f) => f.key)).toEqual(['MaxFiles', 'Level']);
  });
});

describe('the page', () => {
  it('asks for the manifest with the cookie the loopback server wants', () => {
    const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
    expect(html).toMatch(/<link rel="manifest"[^>]*crossorigin="use-credentials"/);
  });

  it('lets the steps of a short last row fill it on narrow screens', () => {
    const css = readFileSync(new URL('../styles.css', import.meta.url), 'utf8');
    const medium = css.slice(css.indexOf('@media (max-width: 1000px)'), css.indexOf('@media (max-width: 640px)'));
    expect(medium).toMatch(/\.steps > li \{[^}]*flex: 1 1 calc\(25%/);
    expect(medium).not.toMatch(/\.steps \{[^}]*grid-template-columns/);
    expect(css.slice(css.indexOf('@media (max-width: 640px)'))).toMatch(/\.steps > li \{[^}]*flex-basis: calc\(50%/);
    // The release options take the panel's width there, as the path and the trackers do.
    expect(css.slice(css.indexOf('@media (max-width: 640px)'))).toMatch(/\.release-options > label \{[^}]*flex-basis: 100%/);
  });
});

// What a rendered element shows: its text with folded "Details" closed, and what they hold.
function shown(node: unknown): { text: string; folded: string[]; links: string[] } {
  const out = { text: '', folded: [] as string[], links: [] as string[] };
  const walk = (n: unknown, into: 'text' | string[]) => {
    if (n == null || typeof n === 'boolean') return;
    if (typeof n === 'string' || typeof n === 'number') {
      if (into === 'text') out.text += String(n);
      else into.push(String(n));
      return;
    }
    if (Array.isArray(n)) return n.forEach((c) => walk(c, into));
    const v = n as VNode<Record<string, unknown>>;
    if (typeof v.type === 'function') return walk((v.type as (p: unknown) => unknown)(v.props), into);
    if (v.type === 'a') out.links.push(String(v.props.href));
    if (v.type === 'details') return walk(v.props.children, out.folded);
    walk(v.props.children, into);
  };
  walk(node, 'text');
  return out;
}

describe('rendered warnings', () => {
  it('show a rule in words and its key only under the details', () => {
    const f = { Rule: 'require_metadata_id', Reason: 'missing required imdb or tmdb id', Severity: 'blocking' };
    const r = shown(h(RuleFailureLine, { tracker: 'BLU', failure: f }));
    expect(r.text).toBe('BLU will not take this release: Missing required imdb or tmdb id.');
    expect(r.folded).toEqual(['Details', 'require_metadata_id']);
  });

  it('link a side lookup to its setting only where the setting can mend it', () => {
    const claims = (status: number) => ({ Lookup: 'tracker_claims', Tracker: 'AITHER', Setting: 'trackers.AITHER', Message: `AITHER claims not checked: metadata: tracker claims fetch AITHER: status ${status}` });
    const missing = shown(h(WordedWarning, { note: sideLookupNote(claims(404)) }));
    expect(missing.links).toEqual([]);
    expect(missing.text).not.toMatch(/metadata:|status 404|Check the setting/);
    expect(missing.folded).toEqual(['Details', claims(404).Message]);
    const refused = shown(h(WordedWarning, { note: sideLookupNote(claims(401)) }));
    expect(refused.links).toEqual(['#/settings/trackers.AITHER']);
    expect(refused.text).toMatch(/refused the API key.*Check the setting$/);
  });
});

describe('a setting the program found wanting', () => {
  const path = ['TorrentClients', 'qbittorrent', 'QbitURL'];
  const mark = { message: 'torrent_clients.qbittorrent.url or qbit_url is required', path };
  const doc = (url: unknown) => ({ TorrentClients: { qbittorrent: { Type: 'qbit', QbitURL: url } } });

  it('is marked in words, the message under the details', () => {
    expect(settingMark(mark, doc(''))).toEqual({
      message: 'The torrent client “qbittorrent” has no Web UI address yet. Fill it in under Torrent clients, or remove the client.',
      details: 'torrent_clients.qbittorrent.url or qbit_url is required',
      path,
    });
    expect(settingMark({ ...mark, message: 'config: torrent_clients.qbittorrent.url or qbit_url is required' }, doc(undefined))?.message).toMatch(/has no Web UI address yet/);
  });

  it('loses the mark once the field holds a value, before any save', () => {
    expect(settingMark(mark, doc('http://127.0.0.1:8080'))).toBeNull();
    expect(settingMark(mark, doc('  '))).not.toBeNull();
    // A mark that names a whole entry, and one that is not about a missing value, stay.
    expect(settingMark({ ...mark, path: ['TorrentClients', 'qbittorrent'] }, doc('http://x'))).not.toBeNull();
    const limit = { message: 'main_settings.input_history_limit must be zero or greater', path: ['MainSettings', 'InputHistoryLimit'] };
    expect(settingMark(limit, { MainSettings: { InputHistoryLimit: -1 } })?.message).toBe('The setting “Input history limit” must be zero or greater.');
    expect(settingMark(null, doc(''))).toBeNull();
  });
});

describe('the DVD menu capture', () => {
  it.each([
    [{ capturedCount: 1, discoveredMenus: 1, visitedStates: 1, visitedButtons: 1, warningCount: 1 }, '1 menu image captured, 1 menu found', '1 menu · 1 state · 1 button · 1 captured · 1 warning'],
    [{ capturedCount: 4, discoveredMenus: 2, visitedStates: 3, visitedButtons: 6, warningCount: 0 }, '4 menu images captured, 2 menus found', '2 menus · 3 states · 6 buttons · 4 captured · no warnings'],
    [{ capturedCount: 0, discoveredMenus: 0, visitedStates: 0, visitedButtons: 0, warningCount: 2 }, '0 menu images captured, 0 menus found', '0 menus · 0 states · 0 buttons · 0 captured · 2 warnings'],
  ])('counts %o in words', (snap, note, counts) => {
    expect(menuCaptureNote(snap)).toBe(note);
    expect(menuCaptureCounts(snap)).toBe(counts);
  });
});

describe('an upload row whose client could not be reached', () => {
  it('names the client, its address and what to check, not the site', () => {
    const answers = [{ Client: 'qbittorrent', State: 'error', Message: 'dial tcp 127.0.0.1:41234: connect: connection refused' }];
    expect(clientRefusalText(answers)).toBe(
      'qbittorrent did not take the torrent: it could not be reached at 127.0.0.1:41234 (connection refused); check that qBittorrent is running, and its Web UI address and port in Settings',
    );
  });
});

describe('words of the program a user does not know', () => {
  it.each([
    ['tmdb_search', 'found by a TMDB title search'],
    ['tmdb_external', 'found on TMDB by the IMDb id'],
    [' override ', 'typed by you'],
    ['imdb_episode_parent', 'the series of the IMDb episode'],
    ['some_new_label', 'from some new label'],
    ['', ''],
  ])('says where an id came from: %s', (source, words) => expect(idSourceText(source)).toBe(words));

  it('says what the disc words of a release name mean, each once', () => {
    expect(releaseNameTerms('Film 2001 PAL DVD DVD9 DD 2.0-GRP')).toEqual(['PAL: the European TV standard (576 lines, 25 frames a second)', 'DVD9: a dual-layer DVD (up to 8.5 GB)']);
    expect(releaseNameTerms('Film.2001.NTSC.DVD5.NTSC')).toHaveLength(2);
    // A word that only contains one is another word.
    expect(releaseNameTerms('Palace 2020 1080p WEB-DL-PALDVD9')).toEqual([]);
    expect(releaseNameTerms(undefined)).toEqual([]);
  });

  it('says what a description group with mixed image-host answers means', () => {
    const f = { Status: 'ok', SelectedHost: '', AllowedHosts: null, Warnings: null, Reuploaded: false, Message: 'Multiple image-host states apply to this description group.' };
    expect(hostFeedbackText(f)).toBe('Images ok: the trackers sharing this description take their images from different hosts; the dry run shows which host each tracker’s images come from');
    // The sentence ends on what it names, not on a dangling possessive.
    expect(hostFeedbackText(f)).not.toMatch(/’s$/);
    expect(hostFeedbackText({ ...f, Message: 'uploaded 3 images' })).toBe('Images ok: uploaded 3 images');
    // One host for all of them: their answers differ, the host does not.
    const same = hostFeedbackText({ ...f, Status: 'reused', SelectedHost: 'imgbb' });
    expect(same).not.toMatch(/different hosts/);
    expect(same).toBe('Images reused on imgbb: the trackers sharing this description all take their images from imgbb, each in its own way; the dry run shows how for each tracker');
  });
});
