import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { fieldLabel } from './settings-form';
import { isImageHostSetting, SETTING_TEXTS, settingText, tableOf } from './settings-labels';

// The program's settings fields, by record, as the front end receives them (JSON names).
const RECORDS: Record<string, string> = {
  MainSettingsConfig: 'MainSettings',
  ImageHostingConfig: 'ImageHosting',
  MetadataConfig: 'Metadata',
  ScreenshotHandlingConfig: 'ScreenshotHandling',
  DescriptionSettingsConfig: 'Description',
  ClientSetupConfig: 'ClientSetup',
  ArrIntegrationConfig: 'ArrIntegration',
  TorrentCreationConfig: 'TorrentCreation',
  PostUploadConfig: 'PostUpload',
  LoggingConfig: 'Logging',
  TrackerConfig: 'Tracker',
  TorrentClientConfig: 'TorrentClient',
};

function programFields(): Record<string, string[]> {
  const src = readFileSync(new URL('../../../../src/config/fields.cpp', import.meta.url), 'utf8');
  const out: Record<string, string[]> = {};
  for (const m of src.matchAll(/POMEX_FIELD\((\w+), (\w+), "/g)) (out[RECORDS[m[1]]] ??= []).push(m[2]);
  for (const m of src.matchAll(/POMEX_FIELD_AS\((\w+), \w+, "(\w+)", "/g)) (out[RECORDS[m[1]]] ??= []).push(m[2]);
  return out;
}

describe('settings labels', () => {
  it('are written for every field the program has, with help', () => {
    const fields = programFields();
    expect(Object.keys(fields).sort()).toEqual(Object.values(RECORDS).sort());
    const missing: string[] = [];
    for (const [table, keys] of Object.entries(fields)) {
      for (const k of keys) {
        const t = SETTING_TEXTS[table]?.[k];
        if (!t || !t[0].trim() || !t[1].trim()) missing.push(`${table}.${k}`);
      }
    }
    expect(missing).toEqual([]);
    // No table holds a key the program does not have.
    const extra = Object.entries(SETTING_TEXTS)
      .filter(([table]) => table !== 'Trackers')
      .flatMap(([table, t]) => Object.keys(t).filter((k) => !(fields[table] ?? []).includes(k)).map((k) => `${table}.${k}`));
    expect(extra).toEqual([]);
  });

  it('read as words, not as split key names', () => {
    for (const [table, t] of Object.entries(SETTING_TEXTS)) {
      for (const [k, [label]] of Object.entries(t)) {
        // A lone letter between spaces is what splitting "PingUnit3D" or "FFmpegLimit" leaves.
        expect([table, k, /(^| )(?![aA]( |$))[A-Za-z]( |$)/.test(label)]).toEqual([table, k, false]);
      }
    }
    expect(settingText(['ImageHosting', 'ImgBBAPI'])?.label).toBe('ImgBB API key');
    expect(settingText(['Metadata', 'PingUnit3D'])?.label).toBe('Ask UNIT3D trackers first');
    expect(settingText(['Trackers', 'Trackers', 'BLU', 'ModQ'])?.label).toBe('Moderation queue');
    expect(settingText(['Trackers', 'Trackers', 'BLU', 'Unknown'])).toBeNull();
    // The same key means different things in two sections.
    expect(settingText(['ScreenshotHandling', 'ProcessLimit'])?.label).not.toBe(settingText(['Description', 'ProcessLimit'])?.label);
    expect(fieldLabel('SomeFutureKnob')).toBe('Some future knob');
  });

  it('are the labels the program names the settings by in what it tells the user', () => {
    const src = readFileSync(new URL('../../../../src/config/setting_labels.h', import.meta.url), 'utf8');
    const named = [...src.matchAll(/\/\/ (\w+)\.(\w+)\b.*\ninline constexpr std::string_view \w+ = "([^"]*)";/g)];
    expect(named.length).toBeGreaterThan(0);
    for (const [, table, key, label] of named) expect([table, key, label]).toEqual([table, key, settingText([table, key])?.label]);
  });

  it('know which table a path is in and which fields name an image host', () => {
    expect(tableOf(['TorrentClients', 'qbittorrent', 'QbitURL'])).toBe('TorrentClient');
    expect(tableOf(['Trackers', 'DefaultTrackers'])).toBe('Trackers');
    expect(isImageHostSetting(['ImageHosting', 'Host3'])).toBe(true);
    expect(isImageHostSetting(['Trackers', 'Trackers', 'A4K', 'ImageHost'])).toBe(true);
    expect(isImageHostSetting(['ImageHosting', 'ImgBBAPI'])).toBe(false);
  });
});
