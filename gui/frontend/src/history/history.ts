// A stored release's overview (GetHistoryOverview) as facts a user reads, instead of its JSON.

import { formatTime } from '../words/format';
import { storedScreenshots, uploadedTrackers, type StoredRelease } from '../release/state/release-state';
import { storedUploadText } from '../release/state/upload-rows';
import type { HistoryEntry } from '../bridge/types';

interface Overview {
  ReleaseTitle?: string;
  ReleaseSource?: string;
  ReleaseResolution?: string;
  MetadataUpdatedAt?: string;
  StatusLabel?: string;
  Metadata?: { InfoHash?: string; ReleaseName?: string } | null;
  ExternalIDs?: Record<string, unknown> | null;
  Screenshots?: StoredRelease['Screenshots'];
  FinalSelections?: StoredRelease['FinalSelections'];
  UploadedImages?: unknown[] | null;
  /** ShownReason: the stored reason in the program's shown words, as the live row and the Upload step say it. */
  /** ClientsNotRead: the program's words when the clients kept with the record were not read yet since it started. */
  UploadHistory?: Array<{ ID?: number; Tracker?: string; Status?: string; CreatedAt?: string; RequestSent?: boolean; Reason?: string; ShownReason?: string; ClientsNotRead?: string }> | null;
  /** Each tracker's standing record (by its ID) and a newer one that sent nothing beside it, as the program decides them. */
  UploadStandings?: Array<{ Tracker?: string; Standing?: { ID?: number }; Beside?: { Status?: string; Reason?: string } | null }> | null;
  TrackerRuleFailures?: Array<{ Tracker?: string; Rule?: string; Reason?: string; Severity?: string }> | null;
  TrackerMetadata?: Array<{ Tracker?: string; TrackerID?: string; InfoHash?: string; Matched?: boolean }> | null;
}

export interface OverviewFacts {
  /** Label and value, only those with a value. */
  facts: Array<[string, string]>;
  /** `reason`: why a failed upload failed, in the program's words, with the stored text behind it ("" when none was). */
  uploads: Array<{ tracker: string; status: string; when: string; reason: string; reasonDetails: string }>;
  rules: string[];
  /** What each tracker holds; `relation` says whose torrent it is in words. */
  onTrackers: Array<{ tracker: string; id: string; matched: boolean; infoHash: string; relation: string }>;
}

const ID_NAMES: Array<[string, string]> = [
  ['IMDBID', 'IMDb'],
  ['TMDBID', 'TMDB'],
  ['TVDBID', 'TVDB'],
  ['TVmazeID', 'TVmaze'],
  ['MALID', 'MAL'],
];

function count(l: unknown[] | null | undefined): number {
  return Array.isArray(l) ? l.length : 0;
}

export function overviewFacts(value: unknown): OverviewFacts {
  const o = (value && typeof value === 'object' ? value : {}) as Overview;
  const ids = ID_NAMES.map(([k, name]) => {
    const v = Number(o.ExternalIDs?.[k] ?? 0);
    if (!v) return '';
    return `${name} ${k === 'IMDBID' ? `tt${String(v).padStart(7, '0')}` : v}`;
  }).filter(Boolean);
  const shots = storedScreenshots({ Screenshots: o.Screenshots, FinalSelections: o.FinalSelections });
  const facts: Array<[string, string]> = [
    ['Title', o.ReleaseTitle ?? ''],
    ['Release name', o.Metadata?.ReleaseName ?? ''],
    ['Source', [o.ReleaseSource, o.ReleaseResolution].filter(Boolean).join(' · ')],
    ['Status', o.StatusLabel ?? ''],
    ['Stored', formatTime(o.MetadataUpdatedAt)],
    ['External ids', ids.join(' · ')],
    ['Info hash', o.Metadata?.InfoHash ?? ''],
    // Frames of the video and the final choice of them, as the steps count them; a disc's menu
    // screens apart.
    ['Screenshots', shots.captured.length > 0 ? `${shots.captured.length} captured, ${shots.finals.length} in the final choice` : ''],
    ['Menu screens', shots.menus.length > 0 ? String(shots.menus.length) : ''],
    ['Image links', count(o.UploadedImages) > 0 ? String(count(o.UploadedImages)) : ''],
  ];
  // A record that stands for what its site may hold says what came of the tracker since, as the Upload step does.
  const besideOf = new Map<number, { status: string; reason: string }>();
  for (const st of o.UploadStandings ?? []) {
    const id = st.Standing?.ID ?? 0;
    if (id && st.Beside) besideOf.set(id, { status: (st.Beside.Status ?? '').trim().toLowerCase(), reason: (st.Beside.Reason ?? '').trim() });
  }
  const uploaded = new Set(uploadedTrackers({ UploadHistory: (o.UploadHistory ?? []).map((u) => ({ Tracker: u.Tracker ?? '', Status: u.Status ?? '' })) }).map((t) => t.toUpperCase()));
  return {
    facts: facts.filter(([, v]) => v.trim() !== ''),
    // In words, as the Upload step says them: a torrent no client took is not plainly uploaded.
    uploads: (o.UploadHistory ?? []).map((u) => {
      const status = (u.Status ?? '').trim().toLowerCase();
      // Why a tracker was left out is its status' own words; any other reason has its column.
      const leftOut = status === 'left-out';
      // The program words the reason; the text as stored is the detail behind it.
      const stored = leftOut ? '' : (u.Reason ?? '').trim();
      const shown = leftOut ? '' : (u.ShownReason ?? '').trim();
      const why = { headline: shown, details: stored && stored !== shown ? stored : '' };
      return {
        tracker: u.Tracker ?? '',
        status: storedUploadText({ tracker: u.Tracker ?? '', status, requestSent: u.RequestSent === true, reason: leftOut ? (u.Reason ?? '').trim() : '', notRead: (u.ClientsNotRead ?? '').trim() || undefined, beside: besideOf.get(u.ID ?? 0) }),
        when: formatTime(u.CreatedAt),
        reason: why.headline,
        reasonDetails: why.details,
      };
    }),
    rules: (o.TrackerRuleFailures ?? []).map((r) =>
      `${r.Tracker ?? ''}: ${[r.Rule, r.Reason].filter((x) => (x ?? '').trim()).join(' — ')}${r.Severity === 'warning' ? ' (warning)' : ''}`,
    ),
    onTrackers: (o.TrackerMetadata ?? []).map((t) => {
      const tracker = t.Tracker ?? '';
      // The torrent a tracker holds after this release was uploaded there is this release's own.
      const own = uploaded.has(tracker.trim().toUpperCase());
      return { tracker, id: t.TrackerID ?? '', matched: !!t.Matched, infoHash: t.InfoHash ?? '', relation: own ? 'this release' : t.Matched ? 'matches this release' : 'another release' };
    }),
  };
}

// Of the parser's other tags, those that make one version of a title.
const VERSION_TAGS = new Set(['PROPER', 'REAL.PROPER', 'REAL', 'REPACK', 'REREPACK', 'RERIP', 'REMASTERED', 'RESTORATION', 'HYBRID', 'UPSCALED', 'AI.UPSCALE', '3D', 'INTERNAL']);

/** A parser tag as words: "Open.Matte" reads "Open Matte"; "DD 5.1" and "H.264" keep their dots. */
function tagAsWords(tag: string): string {
  return tag.trim().replace(/(?<=[A-Za-z])\.(?=[A-Za-z])/g, ' ');
}

/** The edition, cut and version tags of a stored release, each once: editions, then cuts, then versions. */
export function releaseVersionTags(e: Pick<HistoryEntry, 'ReleaseEdition' | 'ReleaseOther' | 'ReleaseCut'>): string[] {
  const tags = [
    ...(e.ReleaseEdition ?? []),
    ...(e.ReleaseCut ?? []),
    ...(e.ReleaseOther ?? []).filter((t) => VERSION_TAGS.has(t.trim().toUpperCase())),
  ];
  const seen = new Set<string>();
  const out: string[] = [];
  for (const t of tags.map(tagAsWords).filter(Boolean)) {
    if (seen.has(t.toLowerCase())) continue;
    seen.add(t.toLowerCase());
    out.push(t);
  }
  return out;
}

export interface HistoryRowText {
  title: string;
  /** The group and the edition, cut and version tags ("GRP · Open Matte · Directors Cut · REPACK"). */
  facts: string;
  /** The path's last element, only where the row would otherwise read as another does; the whole path when that is the same too. */
  where: string;
}

function lastPathElement(p: string): string {
  const parts = p.split('/').filter(Boolean);
  return parts.length > 0 ? parts[parts.length - 1] : p;
}

/** Each history row in words, so that no two rows read the same. */
export function historyRowTexts(entries: readonly HistoryEntry[]): HistoryRowText[] {
  const rows = entries.map((e) => ({
    title: (e.ReleaseTitle ?? '').trim() || e.SourcePath,
    facts: [(e.ReleaseGroup ?? '').trim(), ...releaseVersionTags(e)].filter(Boolean).join(' · '),
    where: '',
  }));
  const reads = (i: number) => [rows[i].title, entries[i].ReleaseSource, entries[i].ReleaseResolution, rows[i].facts].map((x) => (x ?? '').trim().toLowerCase()).join('\u0000');
  const alike = new Map<string, number[]>();
  rows.forEach((_, i) => alike.set(reads(i), [...(alike.get(reads(i)) ?? []), i]));
  for (const group of alike.values()) {
    if (group.length < 2) continue;
    const names = group.map((i) => lastPathElement(entries[i].SourcePath));
    group.forEach((i, k) => {
      rows[i].where = names.filter((n) => n === names[k]).length > 1 ? entries[i].SourcePath : names[k];
    });
  }
  return rows;
}
