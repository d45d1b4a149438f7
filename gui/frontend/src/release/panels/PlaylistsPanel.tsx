import { useEffect, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { BusyButton, ErrorText, PlainNote } from '../../components/components';
import { formatBytes, formatDuration, formatTime } from '../../words/format';
import { useAction, useOnMount } from '../../components/hooks';
import { storedChoiceNote } from '../../words/plain';
import { emptyClipsOffRows, playlistFolder, playlistNotes, playlistRows, proposedChoice, selectionPaths, type PlaylistNotes, type PlaylistRow } from '../state/playlists';
import type { ReleaseShared } from '../state/release-shared';
import type { PlaylistSelection } from '../../bridge/types';

/**
 * Which Blu-ray playlists the release is analysed and described from. It comes before the
 * metadata: the report, the screenshots and the release name are made from the chosen playlists,
 * so a changed choice leaves every later step to be done again.
 */
export function PlaylistsPanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const folder = playlistFolder(release.path);
  const [rows, setRows] = useState<PlaylistRow[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const [useAll, setUseAll] = useState(false);
  const [stored, setStored] = useState<PlaylistSelection | null>(null);
  const [storedNote, setStoredNote] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  // The choice just saved, and the program's answer it was saved after: whether it is usable is
  // the program's word, said once an answer newer than the save has come.
  const [saved, setSaved] = useState<{ choice: string; after: number } | null>(null);
  const [notes, setNotes] = useState<PlaylistNotes>(playlistNotes(null));
  const [offRows, setOffRows] = useState<string[]>([]);
  const act = useAction();

  async function loadStored(): Promise<PlaylistSelection | null> {
    let note: string | null = null;
    for (const path of selectionPaths(release.path)) {
      const s = await bridge.answer('LoadPlaylistSelection', path);
      if (s.result && !s.error) return s.result;
      note ??= s.error ?? null;
    }
    // No stored choice is the usual case before the first save, not a failure to show in red.
    setStoredNote(note);
    return null;
  }

  async function load() {
    setSaved(null);
    const a = await act.run('DiscoverPlaylists', folder);
    const found = a.result !== undefined ? playlistRows(a.result.Playlists, a.result.EmptyClips) : [];
    const said = playlistNotes(a.result);
    // The rows are drawn with the choice they carry, never unticked for a moment: a click in
    // between would be undone when the stored choice arrives.
    const s = await loadStored();
    if (a.result !== undefined) {
      setRows(found);
      setOffRows(emptyClipsOffRows(found, a.result.EmptyClips));
    }
    setNotes(said);
    setStored(s);
    if (s) {
      shared.report('playlists', 'done', s.UseAll ? 'Every playlist' : `${(s.SelectedPlaylists ?? []).length} chosen`);
      setChosen(s.SelectedPlaylists ?? []);
      setUseAll(s.UseAll);
      setDirty(false);
    } else {
      // Nothing stored yet: the main feature is offered, to be saved as it is or changed.
      if (said.noneReadable) shared.report('playlists', 'failed', said.noneReadable);
      setChosen(proposedChoice(found));
      setUseAll(false);
      setDirty(found.length > 0);
    }
  }

  useOnMount(load);

  function toggle(file: string) {
    setChosen((cur) => (cur.includes(file) ? cur.filter((f) => f !== file) : [...cur, file]));
    setDirty(true);
  }

  async function save() {
    const after = shared.steps?.Revision ?? -1;
    setSaved(null);
    const a = await act.run('SavePlaylistSelection', folder, chosen, useAll);
    if (a.error) {
      shared.report('playlists', 'failed', a.error);
      return;
    }
    setDirty(false);
    setSaved({ choice: useAll ? 'every playlist' : chosen.join(', ') || 'none', after });
    shared.invalidateAfter('playlists');
    shared.report('playlists', 'done', useAll ? 'Every playlist' : `${chosen.length} chosen`);
    setStored(await loadStored());
  }

  const notice = savedNotice(saved, shared.steps?.Revision ?? -1, shared.board.playlists);
  return (
    <div class="panel-sub">
      {release.disc !== 'BDMV' && <p class="muted">No Blu-ray structure was detected{release.disc ? ` (${release.disc})` : ''}; playlists exist only on Blu-ray discs.</p>}
      <div class="row">
        <BusyButton testid="playlists-discover" busy={act.busy} onClick={load}>
          Discover playlists
        </BusyButton>
        <label>
          <input
            type="checkbox"
            data-testid="playlists-use-all"
            checked={useAll}
            onChange={(e) => {
              setUseAll(e.currentTarget.checked);
              setDirty(true);
            }}
          />{' '}
          use every playlist
        </label>
        <BusyButton main class="primary" testid="playlists-save" busy={act.busy} disabled={!dirty || (!useAll && chosen.length === 0)} onClick={save}>
          Save choice
        </BusyButton>
      </div>
      <ErrorText error={act.error} />
      {notice && (
        <p class={notice.usable ? 'notice' : 'warn'} data-testid="playlists-notice" data-usable={notice.usable}>
          {notice.text}
        </p>
      )}
      {stored && (
        <p class="muted" data-testid="playlists-stored">
          Stored choice from {formatTime(stored.UpdatedAt)}.
        </p>
      )}
      {/* Nothing is proposed from a disc whose playlists could not be read. */}
      {!stored && rows.length > 0 && <PlainNote note={storedChoiceNote(storedNote)} testid="playlists-stored-note" />}
      {notes.noneReadable && (
        <p class="warn" data-testid="playlists-none-readable">
          {notes.noneReadable}
        </p>
      )}
      {notes.skipped.length + notes.fromBackup.length + offRows.length > 0 && (
        <ul class="muted" data-testid="playlists-damaged">
          {[...notes.skipped, ...notes.fromBackup, ...offRows].map((n) => (
            <li key={n} data-testid="playlists-damaged-note">
              {n}
            </li>
          ))}
        </ul>
      )}
      <table class="list" data-testid="playlists-table">
        <thead>
          <tr>
            <th />
            <th>Playlist</th>
            <th>Length</th>
            <th>Clips</th>
            <th>Size</th>
            <th>Edition</th>
            <th class="num">Score</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((p) => (
            <tr key={p.file} data-testid="playlist-row" data-file={p.file}>
              <td>
                <input type="checkbox" aria-label={`use ${p.file}`} disabled={useAll} checked={useAll || chosen.includes(p.file)} onChange={() => toggle(p.file)} />
              </td>
              <td>
                <code>{p.file}</code>
                {p.emptyClips.map((n) => (
                  <p key={n} class="warn" data-testid="playlist-empty-clip">
                    {n}
                  </p>
                ))}
              </td>
              <td>{formatDuration(p.seconds)}</td>
              <td title={p.clips.join(' ')}>{p.clips.length}</td>
              <td>{formatBytes(p.bytes)}</td>
              <td>{p.edition}</td>
              <td class="num">{p.score.toFixed(1)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/**
 * What a saved choice reads once the program has answered after the save: "Saved: 00000.mpls."
 * when it is usable, the program's refusal when not; nothing before that answer.
 */
export function savedNotice(
  saved: { choice: string; after: number } | null,
  revision: number,
  step: { state: string; note: string },
): { text: string; usable: boolean } | null {
  if (!saved || revision <= saved.after || step.state === 'running' || step.state === 'idle') return null;
  if (step.state === 'done') return { text: `Saved: ${saved.choice}.`, usable: true };
  return { text: `${saved.choice} cannot be used${step.note.trim() ? `: ${step.note.trim()}` : '.'}`, usable: false };
}

/**
 * The notes of a Blu-ray whose playlists all failed to read, asked while `ask` holds (no choice
 * is made yet): such a disc has nothing to choose first. Null while unknown, or when one reads.
 */
export function useUnreadablePlaylists(releasePath: string, ask: boolean): PlaylistNotes | null {
  const [notes, setNotes] = useState<PlaylistNotes | null>(null);
  useEffect(() => {
    setNotes(null);
    if (!ask) return;
    let live = true;
    void bridge.answer('DiscoverPlaylists', playlistFolder(releasePath)).then((a) => {
      if (live && a.result) setNotes(playlistNotes(a.result));
    });
    return () => {
      live = false;
    };
  }, [ask, releasePath]);
  return notes?.noneReadable ? notes : null;
}
