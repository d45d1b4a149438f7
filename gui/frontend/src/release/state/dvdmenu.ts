import type { ApplicationInfo, DVDMenuCaptureSnapshot } from '../../bridge/types';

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

/** "1 menu", "3 menus": a count with its noun in the number it takes. */
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

type MenuCounts = Pick<DVDMenuCaptureSnapshot, 'discoveredMenus' | 'visitedStates' | 'visitedButtons' | 'capturedCount' | 'warningCount'>;

/** The Menus step's line once a capture reports: "1 menu image captured, 1 menu found". */
export function menuCaptureNote(s: MenuCounts): string {
  return `${counted(s.capturedCount ?? 0, 'menu image')} captured, ${counted(s.discoveredMenus ?? 0, 'menu')} found`;
}

/** What a capture went through: "2 menus · 1 state · 4 buttons · 1 captured · no warnings". */
export function menuCaptureCounts(s: MenuCounts): string {
  const warnings = s.warningCount ?? 0;
  return [
    counted(s.discoveredMenus ?? 0, 'menu'),
    counted(s.visitedStates ?? 0, 'state'),
    counted(s.visitedButtons ?? 0, 'button'),
    `${s.capturedCount ?? 0} captured`,
    warnings === 0 ? 'no warnings' : counted(warnings, 'warning'),
  ].join(' · ');
}
