import { describe, expect, it } from 'vitest';
import { coreStateOf, entryTemplate, fieldOrder, hideSecrets, HIDDEN_SECRET, restoreSecrets, fieldLabel, isSecretField, isSecretSetting, maskedText, parseFieldInput, sectionLabel, setIn, settingHref, settingOfHash, settingOfKey, settingOfMessage, settingTestId, takeStoredValues, type SettingPath } from './settings-form';
import { settingText } from './settings-labels';

const doc = {
  MainSettings: { TMDBAPI: '', InputHistoryLimit: 20 },
  Description: { ScreensPerRow: '' },
  Logging: { MaxFiles: 3 },
  ClientSetup: { DefaultClient: '', InjectClients: [] },
  Trackers: { DefaultTrackers: [], Trackers: { BLU: { APIKey: '', URL: 'https://blutopia.cc' } } },
  TorrentClients: { qbittorrent: { URL: '', QbitURL: '', QbitUser: '', QbitPass: '' }, bare: { Type: 'qbit' } },
};

describe('the core probe', () => {
  it('tells a disabled core and its reason from a running one', () => {
    expect(coreStateOf('core unavailable: config: torrent_clients.qbittorrent.url or qbit_url is required')).toEqual({
      ready: false,
      reason: 'torrent_clients.qbittorrent.url or qbit_url is required',
    });
    expect(coreStateOf('core not initialized').ready).toBe(false);
    // A running core refuses the empty path instead.
    expect(coreStateOf('path is required')).toEqual({ ready: true, reason: '' });
    expect(coreStateOf(undefined).ready).toBe(true);
  });
});

describe('validation messages', () => {
  it('point at the field they name', () => {
    const cases: Array<[string, string[] | null]> = [
      ['config: torrent_clients.qbittorrent.url or qbit_url is required', ['TorrentClients', 'qbittorrent', 'URL']],
      ['gui: config: torrent_clients.qbittorrent.password or qbit_pass is required', ['TorrentClients', 'qbittorrent', 'QbitPass']],
      ['config: main_settings.input_history_limit must be zero or greater', ['MainSettings', 'InputHistoryLimit']],
      ['config: logging.max_files must be greater than zero', ['Logging', 'MaxFiles']],
      ['config: client_setup.default_torrent_client references unknown torrent client "qb"', ['ClientSetup', 'DefaultClient']],
      ['config: trackers.blu.image_host "x" is not supported', ['Trackers', 'Trackers', 'BLU']],
      // The export leaves empty values out; the client still offers its address.
      ['config: torrent_clients.bare.url or qbit_url is required', ['TorrentClients', 'bare', 'QbitURL']],
      // A client the document does not hold: the section is the best place.
      ['config: torrent_clients.other.watch_folder is required', ['TorrentClients']],
      ['config: nowhere.key is odd', null],
      ['something else entirely', null],
    ];
    for (const [msg, want] of cases) expect([msg, settingOfMessage(doc, msg)]).toEqual([msg, want]);
  });
});

describe('fields', () => {
  it('carry human labels', () => {
    expect(fieldLabel('QbitURL')).toBe('qBittorrent address');
    expect(fieldLabel('MaxTotalSizeMB')).toBe('Largest total log size (MB)');
    expect(fieldLabel('ScreensPerRow')).toBe('Screens per row');
    expect(fieldLabel('use_largest_playlist')).toBe('Use largest playlist');
    expect(fieldLabel('SkipTrackerFilenameLookup')).toBe('Skip tracker filename lookup');
    expect(sectionLabel('TorrentClients').label).toBe('Torrent clients');
    expect(sectionLabel('SomethingNew').label).toBe('Something new');
  });

  it('mask secrets and never show their value', () => {
    for (const k of ['TMDBAPI', 'APIKey', 'QbitPass', 'Password', 'Passkey', 'AnnounceURL', 'BhdRSSKey', 'OTPURI', 'ZiplineAPIKey', 'JynProxyURL', 'LoginAnswer']) {
      expect([k, isSecretField(k)]).toEqual([k, true]);
    }
    for (const k of ['URL', 'QbitURL', 'QbitPort', 'Screens', 'Anon', 'ImageHost', 'QbitUser', 'Level']) {
      expect([k, isSecretField(k)]).toEqual([k, false]);
    }
    expect(maskedText('hunter2')).toBe('set');
    expect(maskedText('')).toBe('not set');
    expect(maskedText('pomex-enc:v1:abc')).toBe('stored encrypted');
  });

  it('hide every field the program seals, by its list, whatever the field is named', () => {
    const sealed = ['MainSettings.TMDBAPI', 'TorrentClients.*.QbitUser', 'Trackers.Trackers.*.Username', 'Trackers.Trackers.BTN.URL'];
    expect(isSecretSetting(['TorrentClients', 'qbittorrent', 'QbitUser'], sealed)).toBe(true);
    expect(isSecretSetting(['Trackers', 'Trackers', 'AITHER', 'Username'], sealed)).toBe(true);
    expect(isSecretSetting(['Trackers', 'Trackers', 'BTN', 'URL'], sealed)).toBe(true);
    expect(isSecretSetting(['Trackers', 'Trackers', 'AITHER', 'URL'], sealed)).toBe(false);
    expect(isSecretSetting(['TorrentClients', 'qbittorrent', 'QbitURL'], sealed)).toBe(false);
    // Named like a secret, it stays one without the list.
    expect(isSecretSetting(['TorrentClients', 'qbittorrent', 'QbitPass'], [])).toBe(true);
    const section = { qbittorrent: { QbitUser: 'pomex-enc:v1:eyJ2', QbitURL: 'http://127.0.0.1:8080' } };
    const shown = hideSecrets(section, ['TorrentClients'], sealed) as typeof section;
    expect(shown.qbittorrent).toEqual({ QbitUser: HIDDEN_SECRET, QbitURL: 'http://127.0.0.1:8080' });
    expect(restoreSecrets(shown, section)).toEqual(section);
  });

  it('stay hidden in the JSON editor and come back when left alone', () => {
    const section = { Trackers: { BLU: { APIKey: 'k1', URL: 'https://blutopia.cc' }, AITHER: { APIKey: '' } } };
    const shown = hideSecrets(section) as typeof section;
    expect(JSON.stringify(shown)).not.toContain('k1');
    expect(shown.Trackers.BLU).toEqual({ APIKey: HIDDEN_SECRET, URL: 'https://blutopia.cc' });
    expect(shown.Trackers.AITHER.APIKey).toBe('');
    // Left hidden: the old value; retyped: the new one; a new entry that copies the mark gets nothing.
    expect(restoreSecrets(shown, section)).toEqual(section);
    const edited = { Trackers: { BLU: { APIKey: 'k2', URL: 'x' }, NEW: { APIKey: HIDDEN_SECRET } } };
    expect(restoreSecrets(edited, section)).toEqual({ Trackers: { BLU: { APIKey: 'k2', URL: 'x' }, NEW: { APIKey: '' } } });
  });

  it('read typed values back by the type they had', () => {
    expect(parseFieldInput(20, ' 25 ')).toEqual({ value: 25 });
    expect(parseFieldInput(20, '2.5')).toEqual({ error: 'must be a whole number' });
    expect(parseFieldInput(94.5, '89.5')).toEqual({ value: 89.5 });
    expect(parseFieldInput(3, 'three')).toEqual({ error: 'must be a number' });
    expect(parseFieldInput(3, '')).toEqual({ error: 'must be a number' });
    expect(parseFieldInput([], 'BLU\n\n AITHER \n')).toEqual({ value: ['BLU', 'AITHER'] });
    expect(parseFieldInput('x', ' keep spaces ')).toEqual({ value: ' keep spaces ' });
  });

  it('set a nested value without touching the rest', () => {
    const next = setIn(doc, ['TorrentClients', 'qbittorrent', 'QbitURL'], 'http://127.0.0.1');
    expect((next.TorrentClients as typeof doc.TorrentClients).qbittorrent.QbitURL).toBe('http://127.0.0.1');
    expect(doc.TorrentClients.qbittorrent.QbitURL).toBe('');
    expect(next.MainSettings).toBe(doc.MainSettings);
    expect(settingTestId(['Trackers', 'Trackers', 'BLU', 'APIKey'])).toBe('setting-Trackers-Trackers-BLU-APIKey');
  });
});

describe('links to a setting', () => {
  const doc = {
    Logging: { Level: 'info', FileEnabled: false },
    Trackers: { DefaultTrackers: [], Trackers: { AITHER: { APIKey: '' } } },
    TorrentClients: { qbittorrent: { QbitURL: '' } },
  };
  it('travel in the address and lead to the section or the field', () => {
    expect(settingOfHash(settingHref('trackers.AITHER.api_key'))).toBe('trackers.AITHER.api_key');
    expect(settingOfHash('#/release/open')).toBe('');
    expect(settingOfKey(doc, 'torrent_clients')).toEqual(['TorrentClients']);
    expect(settingOfKey(doc, 'logging.file_enabled')).toEqual(['Logging', 'FileEnabled']);
    expect(settingOfKey(doc, 'trackers.AITHER.api_key')).toEqual(['Trackers', 'Trackers', 'AITHER', 'APIKey']);
    expect(settingOfKey(doc, 'nowhere')).toBeNull();
  });

  it('offer a tracker the login fields a link names, though the document leaves them out while empty', () => {
    const entry: SettingPath = ['Trackers', 'Trackers', 'AITHER'];
    expect(settingOfKey(doc, 'trackers.AITHER.username')).toEqual([...entry, 'Username']);
    expect(settingOfKey(doc, 'trackers.aither.password')).toEqual([...entry, 'Password']);
    expect(fieldOrder(entry, doc.Trackers.Trackers.AITHER, 'trackers.AITHER.username').plain.map((f) => [f.key, f.absent])).toEqual([
      ['APIKey', false],
      ['Username', true],
      ['Password', true],
    ]);
    // Without such a link, or for another tracker, nothing more is offered.
    expect(entryTemplate(entry, '')).toEqual({ APIKey: '' });
    expect(entryTemplate(entry, 'trackers.BLU.username')).toEqual({ APIKey: '' });
    expect(entryTemplate(entry, 'trackers.AITHER.api_key')).toEqual({ APIKey: '' });
  });

  it('offer a client its path map as two lists, a held one in place and with its written labels', () => {
    const client: SettingPath = ['TorrentClients', 'qbittorrent'];
    // A held map stays where the template puts it, whatever the document's order.
    expect(fieldOrder(client, { RemotePath: ['/data/'], LocalPath: ['/srv/media'] }).plain.slice(4)).toEqual([
      { key: 'LocalPath', absent: false },
      { key: 'RemotePath', absent: false },
    ]);
    const template = entryTemplate(client) ?? {};
    expect(parseFieldInput(template.LocalPath, ' /srv/media \n\n/mnt/other\n')).toEqual({ value: ['/srv/media', '/mnt/other'] });
    for (const key of ['LocalPath', 'RemotePath']) expect(settingText([...client, key])?.label).toMatch(/paths$/);
  });
});

describe('values the program stored', () => {
  it('takes only the named paths from the fresh copy and keeps the other edits', () => {
    const screen = { Trackers: { Trackers: { RTF: { APIKey: 'old', Username: 'edited' } } }, Other: 1 };
    const fresh = { Trackers: { Trackers: { RTF: { APIKey: 'sealed-new', Username: 'stored' } } }, Other: 2 };
    const out = takeStoredValues(screen, fresh, [['Trackers', 'Trackers', 'RTF', 'APIKey'], ['Missing', 'x'], 'bad', [1]]);
    expect(out).toEqual({ Trackers: { Trackers: { RTF: { APIKey: 'sealed-new', Username: 'edited' } } }, Other: 1 });
    expect(takeStoredValues(screen, fresh, null)).toBe(screen);
  });
});
