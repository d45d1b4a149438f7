import { useState } from 'preact/hooks';
import { Bar, ErrorText, ExternalLink, JsonView, SafeHtml, TrackerName } from './components';
import { useAction, useEvent } from './hooks';
import { samePath } from './progress';
import type { ReleaseShared } from './ReleaseScreen';
import type { MetadataPreview } from './types';

interface MetadataProgress {
  path: string;
  phase: string;
  message: string;
  status: string;
}

/** The metadata preview: every later step works on the record it caches. */
export function MetadataPanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const [lookupURL, setLookupURL] = useState('');
  const [preview, setPreview] = useState<MetadataPreview | null>(null);
  const [progress, setProgress] = useState<MetadataProgress | null>(null);
  const act = useAction();

  useEvent(act.busy ? 'metadata:progress' : null, (p) => {
    const u = p as MetadataProgress;
    if (u && typeof u === 'object' && samePath(u.path, release.path)) setProgress(u);
  });

  async function fetch(reset: boolean) {
    if (reset && !confirm('Forget everything stored for this release (screenshots, links, history) and preview it again?')) return;
    setProgress(null);
    const a = await act.run(reset ? 'ResetMetadata' : 'FetchMetadata', release.path, lookupURL.trim(), release.overrides, release.nameOverrides, release.trackers);
    setProgress(null);
    if (a.result) setPreview(a.result);
  }

  async function pickCandidate(id: string) {
    const a = await act.run('SelectBlurayCandidate', release.path, id);
    if (a.result) setPreview(a.result);
  }

  const p = preview;
  return (
    <div class="panel-sub">
      <div class="row">
        <input class="grow" aria-label="source lookup URL" placeholder="source lookup URL (optional)" value={lookupURL} onInput={(e) => setLookupURL(e.currentTarget.value)} />
        <button type="button" disabled={act.busy} onClick={() => fetch(false)}>
          Preview metadata
        </button>
        <button type="button" disabled={act.busy} onClick={() => fetch(true)}>
          Reset and refresh
        </button>
      </div>
      {act.busy && <Bar title="metadata progress" label={progress ? `${progress.phase} ${progress.message}`.trim() : 'working…'} />}
      <ErrorText error={act.error} />
      {p && (
        <>
          <h3>{p.ReleaseName || '(no release name)'}</h3>
          {(p.Warnings ?? []).length > 0 && (
            <ul class="warn">
              {(p.Warnings ?? []).map((w) => (
                <li key={w}>{w}</li>
              ))}
            </ul>
          )}
          {p.ExternalIDs && (
            <p>
              {(['TMDBID', 'IMDBID', 'TVDBID', 'TVmazeID', 'MALID'] as const)
                .filter((k) => p.ExternalIDs && p.ExternalIDs[k] > 0)
                .map((k) => `${k.replace(/ID$/, '')} ${k === 'IMDBID' ? `tt${String(p.ExternalIDs![k]).padStart(7, '0')}` : p.ExternalIDs![k]}`)
                .join(' · ') || 'No external ids.'}
              {p.ExternalIDs.Category && <> · {p.ExternalIDs.Category}</>}
            </p>
          )}
          {(p.ExternalPreview ?? []).map((e) => (
            <p key={`${e.Provider}:${e.ID}`} class="muted">
              <b>{e.Provider}</b> {e.Title} {e.Year > 0 && `(${e.Year})`} — {e.Overview}
            </p>
          ))}
          {p.Bluray && (p.Bluray.Candidates ?? []).length > 0 && (
            <details>
              <summary>Blu-ray release candidates ({(p.Bluray.Candidates ?? []).length})</summary>
              {p.Bluray.SelectionReason && <p class="muted">{p.Bluray.SelectionReason}</p>}
              <table class="list">
                <tbody>
                  {(p.Bluray.Candidates ?? []).map((c) => (
                    <tr key={c.ReleaseID}>
                      <td>{c.Accepted ? '✔' : ''}</td>
                      <td>
                        <ExternalLink href={c.URL}>{c.Title || c.MovieTitle}</ExternalLink> {c.MovieYear}
                      </td>
                      <td>{[c.Publisher, c.Country, c.Region].filter(Boolean).join(' · ')}</td>
                      <td class="num">{c.Score.toFixed(1)}</td>
                      <td>
                        <button type="button" disabled={act.busy || c.Accepted} onClick={() => pickCandidate(c.ReleaseID)}>
                          Use
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </details>
          )}
          <RuleFailures failures={p.TrackerRuleFailures} />
          {(p.TrackerData ?? []).length > 0 && (
            <details>
              <summary>Found on trackers ({(p.TrackerData ?? []).length})</summary>
              {(p.TrackerData ?? []).map((t) => (
                <details key={t.Tracker}>
                  <summary>
                    <TrackerName tracker={t.Tracker} /> {t.Matched ? 'matched' : ''} {t.TorrentURL && <ExternalLink href={t.TorrentURL}>torrent</ExternalLink>}
                  </summary>
                  {t.DescriptionHTML && <SafeHtml html={t.DescriptionHTML} label={`description on ${t.Tracker}`} />}
                </details>
              ))}
            </details>
          )}
          <details>
            <summary>Raw preview</summary>
            <JsonView value={p} />
          </details>
        </>
      )}
    </div>
  );
}

function RuleFailures({ failures }: { failures: MetadataPreview['TrackerRuleFailures'] }) {
  const entries = Object.entries(failures ?? {}).filter(([, list]) => (list ?? []).length > 0);
  if (entries.length === 0) return null;
  return (
    <table class="list">
      <caption>Tracker rules</caption>
      <tbody>
        {entries.flatMap(([tracker, list]) =>
          (list ?? []).map((f, i) => (
            <tr key={`${tracker}:${i}`}>
              <th>
                <TrackerName tracker={tracker} />
              </th>
              <td class={f.Severity.toLowerCase().startsWith('warn') ? 'warn' : 'bad'}>{f.Severity}</td>
              <td>{f.Rule}</td>
              <td>{f.Reason}</td>
            </tr>
          )),
        )}
      </tbody>
    </table>
  );
}
