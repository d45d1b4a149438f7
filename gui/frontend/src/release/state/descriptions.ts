// Description groups as the user reads them: which trackers a group is for, and whether the
// build gave them anything. A group's key ("aither|blocked|image-host") is the program's own.

import type { DescriptionBuilderGroup, DescriptionEditNote, ImageHostFeedback, UploadedImageLink } from '../../bridge/types';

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
  // The merged answer keeps its host only while every tracker's images lie on it: the states
  // differ then, not the hosts.
  const host = (f.SelectedHost ?? '').trim();
  const mixed = host
    ? `the trackers sharing this description all take their images from ${host}, each in its own way; the dry run shows how for each tracker`
    : 'the trackers sharing this description take their images from different hosts; the dry run shows which host each tracker’s images come from';
  const message = (f.Message ?? '').trim() === MIXED_HOST_STATES ? mixed : f.Message;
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

function trackerList(trackers: readonly string[] | null | undefined): string[] {
  return [...new Set((trackers ?? []).map((x) => x.trim().toUpperCase()).filter(Boolean))];
}

/** "saved for AITHER", "saved for AITHER, LDU", or for an edit stored before its trackers were kept. */
export function savedForText(note: Pick<DescriptionEditNote, 'Trackers'>): string {
  const t = trackerList(note.Trackers);
  return t.length > 0 ? `saved for ${t.join(', ')}` : 'saved before the program kept which trackers a description is for';
}

/**
 * Why a group does not use a description the user saved: it serves other trackers, or more of
 * them; the text stays with the trackers it was saved for until the user uses it here.
 */
export function otherEditText(group: Pick<DescriptionBuilderGroup, 'Trackers' | 'GroupKey'>, note: Pick<DescriptionEditNote, 'Trackers'>): string {
  const saved = trackerList(note.Trackers);
  const serves = trackerList(group.Trackers);
  const head = `Your description ${savedForText(note)} is not used here`;
  if (saved.length === 0) return `${head}: this group serves ${trackersOf(group)}.`;
  const more = saved.every((t) => serves.includes(t)) && serves.length > saved.length ? ', which serves more trackers' : '';
  const exactly = saved.length === 1 ? `${saved[0]} alone` : `${saved.slice(0, -1).join(', ')} and ${saved[saved.length - 1]} together, with no other`;
  return `${head}${more}: this group serves ${trackersOf(group)}. It is used for a group that serves ${exactly}.`;
}

/** The group after the user's own text was saved for it: the offer of the same text is gone. */
export function afterOwnSave(group: DescriptionBuilderGroup, saved: DescriptionBuilderGroup): DescriptionBuilderGroup {
  const text = (saved.RawDescription || saved.Description || '').trim();
  const others = (group.OtherEdits ?? []).filter((n) => n.Description.trim() !== text);
  return { ...group, ...saved, GroupKey: group.GroupKey, OtherEdits: saved.OtherEdits ?? others };
}

/** Saved descriptions that no group of the chosen trackers shows, a line each. */
export function unusedEditLines(notes: readonly DescriptionEditNote[] | null | undefined): string[] {
  return (notes ?? []).map((n) => {
    const t = trackerList(n.Trackers);
    return t.length > 0
      ? `Your description ${savedForText(n)} is kept: it is used when ${t.join(', ')} ${t.length === 1 ? 'is' : 'are'} chosen, sharing one description.`
      : `A description of yours, ${savedForText(n)}, is kept but not used: open its group's trackers to use it again.`;
  });
}

/**
 * The saved edits an upload to the trackers built for will not send, a sentence each: one offered
 * to a group it was not saved for, and one no group shows.
 */
export function notSentEditLines(groups: ReadonlyArray<Pick<DescriptionBuilderGroup, 'Trackers' | 'GroupKey' | 'OtherEdits'>>, unused: readonly DescriptionEditNote[] | null | undefined): string[] {
  const out: string[] = [];
  for (const g of groups) {
    for (const n of g.OtherEdits ?? []) out.push(`Your description ${savedForText(n)} is not sent: ${trackersOf(g)} get the built description unless you use it on the Description step.`);
  }
  for (const n of unused ?? []) out.push(`Your description ${savedForText(n)} is not sent by this upload.`);
  return [...new Set(out)];
}

/** Saved descriptions a change of the release's ids dropped with its stored facts, a line each. */
export function droppedEditLines(notes: readonly DescriptionEditNote[] | null | undefined): string[] {
  return (notes ?? []).map((n) => {
    const why = n.Reason.trim() ? ` (the ids changed: ${n.Reason.trim()})` : '';
    return `Your description ${savedForText(n)} was dropped with the old title's facts${why}.`;
  });
}

export function isEmptyDescription(g: Pick<DescriptionBuilderGroup, 'Description' | 'RawDescription'>): boolean {
  return !(g.Description ?? '').trim() && !(g.RawDescription ?? '').trim();
}

/**
 * The step's state over the groups built: done only when each group has a description. A saved
 * description dropped with the old title's facts, or one a group offers without using it, is said
 * on the step too.
 */
export function descriptionOutcome(groups: DescriptionBuilderGroup[], dropped: readonly DescriptionEditNote[] | null = null): { state: 'idle' | 'done' | 'failed'; note: string } {
  const o = builtOutcome(groups);
  const notes = [o.note];
  if ((dropped ?? []).length > 0) notes.push(`your saved description was dropped with the old title's facts`);
  const offered = groups.filter((g) => (g.OtherEdits ?? []).length > 0);
  if (offered.length > 0) notes.push(`your description ${savedForText((offered[0].OtherEdits ?? [])[0])} is not used for ${offered.map(trackersOf).join('; ')}`);
  return { state: o.state, note: notes.join(' · ') };
}

function builtOutcome(groups: DescriptionBuilderGroup[]): { state: 'idle' | 'done' | 'failed'; note: string } {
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
