import { useEffect, useRef, useState } from 'preact/hooks';
import { AnalyserOutput, Bar, BusyButton, ErrorText, ExternalLink, JsonView, LeavingButton, RuleFailureLine, SafeHtml, TrackerName, useConfirm, WordedWarning } from '../../components/components';
import { bridge } from '../../bridge/bridge';
import { useAction, useAnalyserLines, useEvent, useLinger } from '../../components/hooks';
import { samePath } from '../state/progress';
import { metadataCancelingNote, metadataProgressBar, type MetadataProgress } from '../state/metadata-progress';
import { cancelUntilAnswered } from '../state/cancel-run';
import type { ReleaseShared } from '../state/release-shared';
import { idSourceText, isBlocking, keyWarnings, metadataDoneNote, previewWarnings, releaseNameTerms, sideLookupNote, summariseRuleFailures } from '../../words/plain';
import { settingHref } from '../../words/settings-form';
import type { MetadataPreview, SideLookupWarning, TrackerPreview } from '../../bridge/types';
import { trackerPresence } from '../state/release';
import { useUnreadablePlaylists } from './PlaylistsPanel';

const LATE_EVENTS_MS = 2000;

/** The metadata preview: every later step works on the record it caches. */
export function MetadataPanel({ shared }: { shared: ReleaseShared }) {
  const { release } = shared;
  const [lookupURL, setLookupURL] = useState('');
  // A release opened again shows the preview this run made of it.
  const [preview, setPreview] = useState<MetadataPreview | null>(shared.metadata);
  useEffect(() => {
    if (shared.metadata) setPreview(shared.metadata);
  }, [shared.metadata]);
  const [progress, setProgress] = useState<MetadataProgress | null>(null);
  const act = useAction();
  const confirmation = useConfirm();
  // A Blu-ray folder is analysed during the lookup; its report streams in meanwhile.
  const [lines, clearLines] = useAnalyserLines(useLinger(act.busy, LATE_EVENTS_MS), release.path);

  useEvent(act.busy ? 'metadata:progress' : null, (p) => {
    const u = p as MetadataProgress;
    if (u && typeof u === 'object' && samePath(u.path, release.path)) {
      setProgress(u);
      if (u.message) shared.report('metadata', 'running', u.message);
    }
  });

  function settle(a: { result?: MetadataPreview; error?: string }) {
    // A failed lookup may still answer a record; it is worth showing only when it holds something.
    if (a.result && (!a.error || a.result.ReleaseName)) setPreview(a.result);
    shared.setMetadata(a.error ? null : (a.result ?? null));
    if (a.error) shared.report('metadata', 'failed', a.error);
    else if (a.result) shared.report('metadata', 'done', metadataDoneNote(a.result));
  }

  // Said at once when Cancel is pressed; gone when the run has answered.
  const [canceling, setCanceling] = useState<string | null>(null);
  // The number of this page's lookup whose call has not answered yet (0: none): a cancel is asked
  // until the lookup it was pressed for has answered, never over the next one.
  const inFlight = useRef(0);
  const lookupsStarted = useRef(0);
  async function cancel() {
    const note = metadataCancelingNote(release.disc);
    setCanceling(note);
    shared.report('metadata', 'running', note);
    const pressedFor = inFlight.current;
    await cancelUntilAnswered(() => bridge.answer('CancelMetadata', release.path), () => pressedFor !== 0 && inFlight.current === pressedFor);
  }

  async function fetch(reset: boolean) {
    if (reset && !(await confirmation.ask({ text: 'Forget everything stored for this release (screenshots, links, history) and preview it again?', yes: 'Forget and preview again' }))) return;
    setCanceling(null);
    setProgress(null);
    clearLines();
    shared.report('metadata', 'running', reset ? 'Resetting and looking the release up again…' : 'Looking the release up…');
    const mine = ++lookupsStarted.current;
    inFlight.current = mine;
    const a = await act.run(reset ? 'ResetMetadata' : 'FetchMetadata', release.path, lookupURL.trim(), release.overrides, release.nameOverrides, release.trackers).finally(() => {
      if (inFlight.current === mine) inFlight.current = 0;
    });
    setProgress(null);
    setCanceling(null);
    settle(a);
  }

  async function pickCandidate(id: string) {
    shared.report('metadata', 'running', 'Using the chosen Blu-ray release…');
    settle(await act.run('SelectBlurayCandidate', release.path, id));
  }

  const needsPlaylists = release.disc === 'BDMV' && shared.board.playlists.state !== 'done';
  // A disc whose every playlist is damaged has none to choose: asking for them would be no help.
  const unreadable = useUnreadablePlaylists(release.path, needsPlaylists);
  const p = preview;
  const ids = p ? externalIds(p) : [];
  return (
    <div class="panel-sub">
      {confirmation.dialog}
      <div class="row">
        <input class="grow" data-testid="metadata-lookup-url" aria-label="source lookup URL" placeholder="source lookup URL (optional: a tracker page of this release)" value={lookupURL} onInput={(e) => setLookupURL(e.currentTarget.value)} />
        <BusyButton main class="primary" testid="metadata-run" busy={act.busy} onClick={() => fetch(false)}>
          Preview metadata
        </BusyButton>
        <BusyButton testid="metadata-reset" busy={act.busy} onClick={() => fetch(true)}>
          Reset and refresh
        </BusyButton>
        {act.busy && canceling === null && (
          // Gone once pressed: the cancel is under way.
          <LeavingButton class="danger" data-testid="metadata-cancel" onClick={() => void cancel()}>
            Cancel
          </LeavingButton>
        )}
      </div>
      {canceling && (
        <p class="muted" data-testid="metadata-canceling" role="status">
          {canceling}
        </p>
      )}
      {needsPlaylists && unreadable && (
        <p class="warn" data-testid="metadata-no-playlists">
          {unreadable.noneReadable} {unreadable.skipped.join('; ')}.
        </p>
      )}
      {needsPlaylists && !unreadable && (
        <p class="warn" data-testid="metadata-needs-playlists">
          Choose the Blu-ray playlists first: the report, the screenshots and the release name are made from them.
        </p>
      )}
      <div class="progress-area">
        {act.busy && <Bar testid="metadata-progress" title="metadata progress" percent={metadataProgressBar(progress).percent} label={metadataProgressBar(progress).label} />}
      </div>
      <ErrorText error={act.error} />
      <AnalyserOutput lines={lines} />
      {p && (
        <div data-testid="metadata-result">
          <h3 data-testid="metadata-release-name">{p.ReleaseName || '(no release name)'}</h3>
          {releaseNameTerms(p.ReleaseName).length > 0 && (
            <p class="hint" data-testid="metadata-name-terms">
              {releaseNameTerms(p.ReleaseName).join(' · ')}
            </p>
          )}
          {Object.keys(p.TrackerReleaseNames ?? {}).length > 0 && (
            <ul class="hint" data-testid="metadata-tracker-names">
              {Object.entries(p.TrackerReleaseNames ?? {}).map(([t, name]) => (
                <li key={t}>
                  <TrackerName tracker={t} /> uploads it as <b>{name}</b>
                </li>
              ))}
            </ul>
          )}
          <SideLookups warnings={p.SideLookupWarnings ?? []} />
          {plainWarnings(p).length > 0 && (
            <div class="callout warn" data-testid="metadata-warnings">
              <strong>Check these before uploading</strong>
              <ul>
                {previewWarnings(plainWarnings(p)).map((w) => (
                  <li key={w.headline} data-testid={w.setting ? 'metadata-key-warning' : undefined}>
                    <WordedWarning note={w} />
                  </li>
                ))}
              </ul>
            </div>
          )}
          <p data-testid="metadata-ids">
            {ids.length === 0
              ? noIdsLine(p)
              : ids.map((x, i) => (
                  <span key={x.provider}>
                    {i > 0 && ' · '}
                    <b>{x.provider}</b> {x.href ? <ExternalLink href={x.href}>{x.text}</ExternalLink> : x.text}
                    {x.source && <span class="muted"> ({x.source})</span>}
                  </span>
                ))}
            {p.ExternalIDs?.Category && <> · {p.ExternalIDs.Category}</>}
          </p>
          {(p.ExternalPreview ?? []).map((e) => (
            <p key={`${e.Provider}:${e.ID}`}>
              <b>{e.Title}</b> {e.Year > 0 && `(${e.Year})`} <span class="muted">{e.Provider}</span>
              {e.Overview && <span class="muted"> — {e.Overview}</span>}
            </p>
          ))}
          <RuleFailures failures={p.TrackerRuleFailures} />
          {p.Bluray && (p.Bluray.Candidates ?? []).length > 0 && (
            <details data-testid="metadata-candidates">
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
                        <BusyButton testid="candidate-use" busy={act.busy} disabled={c.Accepted} onClick={() => pickCandidate(c.ReleaseID)}>
                          Use
                        </BusyButton>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </details>
          )}
          <TrackerPresence data={p.TrackerData} />
          <details>
            <summary>Raw preview</summary>
            <JsonView value={p} />
          </details>
        </div>
      )}
    </div>
  );
}

/** The trackers that hold the release, and apart from them those looked up without a match. */
function TrackerPresence({ data }: { data: TrackerPreview[] | null }) {
  const { matched, notFound } = trackerPresence(data);
  if (matched.length + notFound.length === 0) return null;
  const entry = (t: TrackerPreview, i: number) => (
    <details key={`${t.Tracker}:${i}`} data-testid="tracker-data-entry" data-matched={t.Matched}>
      <summary>
        <TrackerName tracker={t.Tracker || 'unknown'} /> {t.TorrentURL && <ExternalLink href={t.TorrentURL}>torrent page</ExternalLink>}
      </summary>
      {t.DescriptionHTML && <SafeHtml html={t.DescriptionHTML} label={`description on ${t.Tracker}`} />}
    </details>
  );
  return (
    <>
      {matched.length > 0 && (
        <details data-testid="metadata-tracker-data">
          <summary>
            Already on trackers ({matched.length}): {matched.map((t) => t.Tracker || 'unknown').join(', ')}
          </summary>
          {matched.map(entry)}
        </details>
      )}
      {notFound.length > 0 && (
        <details data-testid="metadata-tracker-lookups">
          <summary>
            Looked up, not found ({notFound.length}): {notFound.map((t) => t.Tracker || 'unknown').join(', ')}
          </summary>
          {notFound.map(entry)}
        </details>
      )}
    </>
  );
}

/**
 * The line where the ids would be when none were found: a missing TMDB key is the reason, with a
 * link to its field; otherwise the user fills them in.
 */
function noIdsLine(p: MetadataPreview) {
  const missing = keyWarnings(p.Warnings).find((k) => k.setting === 'main_settings.tmdb_api' && /no API key set/.test(k.text));
  if (!missing) return 'No external ids found: fill them in under “External ids” above and preview again.';
  return (
    <>
      No external ids found: TMDB has no API key set, so none were looked up.{' '}
      <a href={settingHref(missing.setting)} data-testid="metadata-ids-key-setting">
        Set the TMDB API key
      </a>{' '}
      or fill the ids in under “External ids” above, then preview again.
    </>
  );
}

/** The warnings that are not failed side lookups: those have a block of their own. */
function plainWarnings(p: MetadataPreview): string[] {
  const side = new Set((p.SideLookupWarnings ?? []).map((w) => w.Message));
  return (p.Warnings ?? []).filter((w) => !side.has(w));
}

/** Failed side lookups: a warning on the step with a link to the setting each one depends on. */
function SideLookups({ warnings }: { warnings: SideLookupWarning[] }) {
  if (warnings.length === 0) return null;
  return (
    <div class="callout warn" data-testid="metadata-side-lookups">
      <strong>Some lookups were skipped; the metadata stands without them</strong>
      <ul>
        {warnings.map((w, i) => (
          <li key={i} data-testid="side-lookup" data-lookup={w.Lookup} data-setting={w.Setting}>
            <WordedWarning note={sideLookupNote(w)} linkTestid="side-lookup-setting" />
          </li>
        ))}
      </ul>
    </div>
  );
}

const PROVIDERS: Record<string, { label: string; url: (id: number) => string }> = {
  imdb: { label: 'IMDb', url: (id) => `https://www.imdb.com/title/tt${String(id).padStart(7, '0')}/` },
  tmdb: { label: 'TMDB', url: () => '' },
  tvdb: { label: 'TVDB', url: () => '' },
  tvmaze: { label: 'TVmaze', url: (id) => `https://www.tvmaze.com/shows/${id}` },
  mal: { label: 'MAL', url: (id) => `https://myanimelist.net/anime/${id}` },
};

/** The ids the preview found, with where each came from when the record says. */
function externalIds(p: MetadataPreview): Array<{ provider: string; text: string; href: string; source: string }> {
  const info = p.ExternalIDInfo ?? [];
  const fromInfo = info.filter((x) => x.ID > 0).map((x) => ({ key: x.Provider.toLowerCase(), id: x.ID, source: x.Source }));
  const list =
    fromInfo.length > 0
      ? fromInfo
      : (['imdb', 'tmdb', 'tvdb', 'tvmaze', 'mal'] as const)
          .map((key) => ({ key, id: p.ExternalIDs?.[({ imdb: 'IMDBID', tmdb: 'TMDBID', tvdb: 'TVDBID', tvmaze: 'TVmazeID', mal: 'MALID' } as const)[key]] ?? 0, source: '' }))
          .filter((x) => x.id > 0);
  return list.map((x) => {
    const prov = PROVIDERS[x.key];
    const text = x.key === 'imdb' ? `tt${String(x.id).padStart(7, '0')}` : String(x.id);
    return { provider: prov?.label ?? x.key, text, href: prov?.url(x.id) ?? '', source: idSourceText(x.source ?? '') };
  });
}

function RuleFailures({ failures }: { failures: MetadataPreview['TrackerRuleFailures'] }) {
  const entries = Object.entries(failures ?? {}).filter(([, list]) => (list ?? []).length > 0);
  if (entries.length === 0) return null;
  const { blocked } = summariseRuleFailures(failures);
  return (
    <div class={`callout ${blocked.length > 0 ? 'bad' : 'warn'}`} data-testid="metadata-rule-failures">
      <strong>{blocked.length > 0 ? `Tracker rules block ${blocked.join(', ')}` : 'Tracker rules raise warnings'}</strong>
      <ul>
        {entries.flatMap(([tracker, list]) =>
          (list ?? []).map((f, i) => (
            <li key={`${tracker}:${i}`} data-testid="rule-failure" data-tracker={tracker} data-blocking={isBlocking(f)}>
              <RuleFailureLine tracker={tracker} failure={f} />
            </li>
          )),
        )}
      </ul>
    </div>
  );
}
