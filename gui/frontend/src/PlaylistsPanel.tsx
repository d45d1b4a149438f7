import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText } from './components';
import { formatBytes, formatDuration, formatTime } from './format';
import { useAction, useOnMount } from './hooks';
import type { ReleaseShared } from './ReleaseScreen';
import type { PlaylistInfo, PlaylistSelection } from './types';

/** Which Blu-ray playlists the release is analysed and described from. */
export function PlaylistsPanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const [playlists, setPlaylists] = useState<PlaylistInfo[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const [useAll, setUseAll] = useState(false);
  const [stored, setStored] = useState<PlaylistSelection | null>(null);
  const [storedNote, setStoredNote] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const act = useAction();

  async function load() {
    setNotice(null);
    const a = await act.run('DiscoverPlaylists', release.path);
    if (a.result !== undefined) setPlaylists(a.result ?? []);
    const s = await bridge.answer('LoadPlaylistSelection', release.path);
    // No stored choice is the usual case before the first save, not a failure to show in red.
    setStoredNote(s.error ?? null);
    if (s.result && !s.error) {
      shared.report('playlists', 'done', s.result.UseAll ? 'Every playlist' : `${(s.result.SelectedPlaylists ?? []).length} chosen`);
      setStored(s.result);
      setChosen(s.result.SelectedPlaylists ?? []);
      setUseAll(s.result.UseAll);
    }
    setDirty(false);
  }

  useOnMount(load);

  function toggle(file: string) {
    setChosen((cur) => (cur.includes(file) ? cur.filter((f) => f !== file) : [...cur, file]));
    setDirty(true);
  }

  async function save() {
    const a = await act.run('SavePlaylistSelection', release.path, chosen, useAll);
    if (a.error) shared.report('playlists', 'failed', a.error);
    else {
      setDirty(false);
      setNotice(useAll ? 'Saved: every playlist.' : `Saved: ${chosen.join(', ') || 'none'}.`);
      shared.report('playlists', 'done', useAll ? 'Every playlist' : `${chosen.length} chosen`);
    }
  }

  return (
    <div class="panel-sub">
      {release.disc !== 'BDMV' && <p class="muted">No Blu-ray structure was detected{release.disc ? ` (${release.disc})` : ''}; playlists exist only on Blu-ray discs.</p>}
      <div class="row">
        <button type="button" disabled={act.busy} onClick={load}>
          Discover playlists
        </button>
        <label>
          <input type="checkbox" checked={useAll} onChange={(e) => { setUseAll(e.currentTarget.checked); setDirty(true); }} /> use every playlist
        </label>
        <button type="button" disabled={act.busy || !dirty} onClick={save}>
          Save choice
        </button>
      </div>
      <ErrorText error={act.error} />
      {notice && <p class="notice">{notice}</p>}
      {stored && <p class="muted">Stored choice from {formatTime(stored.UpdatedAt)}.</p>}
      {!stored && storedNote && <p class="muted">No stored choice ({storedNote}).</p>}
      <table class="list">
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
          {playlists.map((p) => {
            const size = (p.Items ?? []).reduce((n, i) => n + (i.Size || 0), 0);
            return (
              <tr key={p.File}>
                <td>
                  <input type="checkbox" aria-label={`use ${p.File}`} disabled={useAll} checked={useAll || chosen.includes(p.File)} onChange={() => toggle(p.File)} />
                </td>
                <td>
                  <code>{p.File}</code>
                </td>
                <td>{formatDuration(p.Duration)}</td>
                <td title={(p.Items ?? []).map((i) => i.File).join(' ')}>{(p.Items ?? []).length}</td>
                <td>{formatBytes(size)}</td>
                <td>{p.Edition}</td>
                <td class="num">{p.Score.toFixed(1)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
