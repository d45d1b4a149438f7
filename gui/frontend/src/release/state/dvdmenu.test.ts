import { describe, expect, it } from 'vitest';
import { menuCapabilityWarns } from './dvdmenu';
import type { ApplicationInfo } from '../../bridge/types';

// The answers the back end gives, as they come over the bridge.
const sectors: ApplicationInfo = {
  dvdMenuCapabilityStatus: 'incompatible',
  dvdMenuCapabilityMessage:
    "FFmpeg lacks required dvdvideo menu options: -menu, -menu_lu, -menu_vts, -pgc, -pg. Menus are rendered by pomex's own path instead: the menu cells' sectors are decoded by FFmpeg's MPEG-PS reader.",
  dvdMenuEngine: {
    EngineVersion: 'phase0a-1',
    SchemaVersion: 1,
    FFmpegVersion: '',
    FFmpegDVDVideo: false,
    MissingFFmpegOptions: ['-menu', '-menu_lu', '-menu_vts', '-pgc', '-pg'],
    Renderer: 'sectors',
  },
};

describe('menu capability warning', () => {
  it.each([
    ['FFmpeg without the demuxer, capture through the sectors', sectors, false],
    ['FFmpeg with the demuxer', { dvdMenuCapabilityStatus: 'available', dvdMenuEngine: { Renderer: 'dvdvideo' } }, false],
    ['no FFmpeg', { dvdMenuCapabilityStatus: 'unavailable', dvdMenuEngine: { Renderer: '' } }, true],
    ['capability not checked', { dvdMenuCapabilityStatus: 'unavailable' }, true],
    ['not loaded yet', undefined, false],
  ] as const)('%s', (_name, info, warns) => {
    expect(menuCapabilityWarns(info as ApplicationInfo | undefined)).toBe(warns);
  });
});
