// Description groups as the user reads them: which trackers a group is for, and whether the
// build gave them anything. A group's key ("aither|blocked|image-host") is the program's own.

import type { DescriptionBuilderGroup, ImageHostFeedback, UploadedImageLink } from './types';

function trackersOf(g: Pick<DescriptionBuilderGroup, 'Trackers' | 'GroupKey'>): string {
  const t = (g.Trackers ?? []).filter((x) => x.trim());
  if (t.length > 0) return t.join(', ');
  const first = (g.GroupKey ?? '').split('|')[0].trim();
  return first ? first.toUpperCase() : 'every tracker';
}

/** "Description for AITHER, BLU". */
export function groupTitle(g: Pick<DescriptionBuilderGroup, 'Trackers' | 'GroupKey'>): string {
  return `Description for ${trackersOf(g)}`;
}

/** A host and what it said, without a dangling separator when either is missing. */
export function hostLine(host: string | null | undefined, message: string | null | undefined): string {
  return [host, message]
    .map((x) => (x ?? '').trim().replace(/^:\s*/, ''))
    .filter(Boolean)
    .join(': ');
}

// The program's word for a group whose trackers' image hosts answered differently.
const MIXED_HOST_STATES = 'Multiple image-host states apply to this description group.';

/** The image host's word on a group in one line ("blocked on pixhost: too few images"), or "". */
export function hostFeedbackText(f: ImageHostFeedback | null | undefined): string {
  if (!f) return '';
  const status = (f.Status ?? '').trim().replace(/[_-]+/g, ' ');
  const head = [status, f.SelectedHost ? `on ${f.SelectedHost}` : '', f.Reuploaded ? '(re-uploaded)' : ''].filter(Boolean).join(' ');
  const message = (f.Message ?? '').trim() === MIXED_HOST_STATES ? 'the trackers sharing this description take their images from different hosts; the dry run shows each tracker’s' : f.Message;
  return hostLine(head ? `Images ${head}` : '', message);
}

/**
 * Where the user's own text of a group goes when the group serves several trackers ("" for one):
 * the one text is what each of them receives.
 */
export function editTargetsText(g: Pick<DescriptionBuilderGroup, 'Trackers'>): string {
  const t = [...new Set((g.Trackers ?? []).map((x) => x.trim()).filter(Boolean))];
  if (t.length < 2) return '';
  return `Your description goes to ${t.join(', ')}: they share this description.`;
}

export function isEmptyDescription(g: Pick<DescriptionBuilderGroup, 'Description' | 'RawDescription'>): boolean {
  return !(g.Description ?? '').trim() && !(g.RawDescription ?? '').trim();
}

/** The step's state over the groups built: done only when each group has a description. */
export function descriptionOutcome(groups: DescriptionBuilderGroup[]): { state: 'idle' | 'done' | 'failed'; note: string } {
  if (groups.length === 0) return { state: 'idle', note: 'No description groups for the chosen trackers' };
  const empty = groups.filter(isEmptyDescription);
  if (empty.length > 0) {
    const why = empty.map((g) => hostFeedbackText(g.ImageHost)).find(Boolean);
    return { state: 'failed', note: `The description for ${empty.map(trackersOf).join(', ')} is empty${why ? ` (${why})` : ''}` };
  }
  return { state: 'done', note: `${groups.length} description${groups.length === 1 ? '' : 's'} built` };
}

/**
 * The remote addresses of a release's uploaded pictures (full size and thumbnail) mapped to the
 * local files they were made from, so a preview can show each picture without loading it remotely.
 */
export function localImageMap(links: Array<Pick<UploadedImageLink, 'ImagePath' | 'RawURL' | 'ImgURL'>> | null | undefined): Map<string, string> {
  const m = new Map<string, string>();
  for (const l of links ?? []) {
    if (!l.ImagePath) continue;
    for (const u of [l.RawURL, l.ImgURL]) if (u && u.trim()) m.set(u.trim(), l.ImagePath);
  }
  return m;
}
