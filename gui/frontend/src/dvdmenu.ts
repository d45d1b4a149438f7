import type { ApplicationInfo } from './types';

/** The menu engine as GetApplicationInfo reports it (the record's own field names). */
export interface DVDMenuEngineInfo {
  EngineVersion?: string;
  FFmpegVersion?: string;
  FFmpegDVDVideo?: boolean;
  MissingFFmpegOptions?: string[] | null;
  /** "dvdvideo", "sectors" (the program decodes the menu cells itself) or empty. */
  Renderer?: string;
}

/**
 * Whether the capability message is a warning: only when menu capture cannot work. An FFmpeg
 * without the dvdvideo demuxer still captures through the program's own sector path.
 */
export function menuCapabilityWarns(info: ApplicationInfo | undefined): boolean {
  if (!info) return false;
  if (info.dvdMenuCapabilityStatus === 'available') return false;
  const engine = info.dvdMenuEngine as DVDMenuEngineInfo | undefined;
  return engine?.Renderer !== 'sectors';
}
