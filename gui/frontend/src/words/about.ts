// The About box in words: each fact of the application information on its own line, the DVD
// menu capability said as what the program can do, the raw record kept for the details.

import type { ApplicationInfo } from '../bridge/types';

export interface AboutRow {
  label: string;
  value: string;
  /** The program's own text behind the words; "" when the value is that text. */
  details: string;
}

interface EngineInfo {
  EngineVersion?: string;
  SchemaVersion?: number;
  SupportedFeatures?: string[] | null;
  FFmpegVersion?: string;
  FFmpegDVDVideo?: boolean;
  MissingFFmpegOptions?: string[] | null;
  Renderer?: string;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '';
}

/** "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) …" → "5.1.6-0+deb12u1". */
export function ffmpegVersionText(line: string): string {
  const m = /^ffmpeg version (\S+)/i.exec(line.trim());
  return m ? m[1] : line.trim();
}

/** What the DVD menu capture can do, from the capability status and the engine's facts. */
export function dvdMenuCapabilityText(status: string, engine: EngineInfo): string {
  const missing = (engine.MissingFFmpegOptions ?? []).map((o) => o.replace(/^-/, '')).join(', ');
  if (engine.Renderer === 'sectors') {
    return `Available: this FFmpeg has no DVD menu reader${missing ? ` (it lacks ${missing})` : ''}, so pomex reads the menus itself and FFmpeg decodes their pictures.`;
  }
  switch (status) {
    case 'available':
      return 'Available: FFmpeg reads the DVD menus itself.';
    case 'incompatible':
      return `Not available: this FFmpeg cannot read DVD menus${missing ? ` (it lacks ${missing})` : ''}.`;
    default:
      return 'Not available: FFmpeg was not found, or it could not be asked what it can do.';
  }
}

/** The rows of the About box, in the order a user reads them. */
export function aboutRows(info: ApplicationInfo | null | undefined): AboutRow[] {
  if (!info) return [];
  const engine = (info.dvdMenuEngine ?? {}) as EngineInfo;
  const status = text(info.dvdMenuCapabilityStatus);
  const rows: AboutRow[] = [
    { label: 'Version', value: text(info.version) || 'Unavailable', details: '' },
    { label: 'Build', value: text(info.buildIdentifier) || 'Unavailable', details: '' },
    { label: 'Runtime', value: text(info.runtimeVersion), details: '' },
    { label: 'System', value: [text(info.os), text(info.arch)].filter(Boolean).join(', '), details: '' },
    { label: 'Running for', value: text(info.uptime), details: '' },
  ];
  const ffmpeg = text(engine.FFmpegVersion);
  rows.push({
    label: 'FFmpeg',
    value: ffmpeg ? ffmpegVersionText(ffmpeg) : status === 'unavailable' || !status ? 'Not found' : 'Found; it did not say its version',
    details: ffmpeg && ffmpegVersionText(ffmpeg) !== ffmpeg ? ffmpeg : '',
  });
  rows.push({ label: 'DVD menu capture', value: dvdMenuCapabilityText(status, engine), details: text(info.dvdMenuCapabilityMessage) });
  const features = (engine.SupportedFeatures ?? []).map((f) => f.replace(/_/g, ' '));
  rows.push({
    label: 'DVD menu engine',
    value: [text(engine.EngineVersion) && `version ${text(engine.EngineVersion)}`, features.length > 0 && features.join(', ')].filter(Boolean).join('; ') || 'Unavailable',
    details: info.dvdMenuEngine ? JSON.stringify(info.dvdMenuEngine) : '',
  });
  return rows.filter((r) => r.value);
}
