import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { Bar, BusyButton, ErrorText, ExternalLink, LeavingButton, Thumb, useConfirm } from '../../components/components';
import { collapseErrorChain } from '../../words/errors';
import { formatBytes, formatTime, formatTimestamp, imageLinksBBCode, scopeWords } from '../../words/format';
import { useAction, useOnMount, useOnRevision } from '../../components/hooks';
import { choiceAfterListing, hostChoices, refusedHostText, releaseArgs, trackersRefusingHost } from '../state/release';
import type { ReleaseShared } from '../state/release-shared';
import { storedScreenshots, type StoredRelease } from '../state/release-state';
import type { ScreenshotImage, UploadedImageLink, UploadImagesResult } from '../../bridge/types';

/** What an upload's answer made now and what it found the host already holding (by the pictures' bytes). */
export function linksMadeWords(links: UploadedImageLink[]): string {
  const reused = links.filter((l) => l.Reused).length;
  const made = links.length - reused;
  return `${made} link${made === 1 ? '' : 's'} made${reused > 0 ? `, ${reused} reused` : ''}`;
}

/** Uploads the chosen screenshots to an image host and lists the links made so far. */
export function ImagesPanel({ shared }: { shared: ReleaseShared }) {
  const { release, hints, policy } = shared;
  const base = releaseArgs(release);
  const [candidates, setCandidates] = useState<ScreenshotImage[]>([]);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [host, setHost] = useState(hints.imageHosts[0] ?? '');
  const choices = hostChoices(hints.imageHosts, policy);
  // Where each tracker's pictures go and what it refuses is the program's answer, by its settings.
  const trackerHosts = shared.steps?.ImageHosts ?? [];
  const refused = refusedHostText(trackersRefusingHost(trackerHosts, host), host);
  const [links, setLinks] = useState<UploadedImageLink[]>([]);
  const [outcome, setOutcome] = useState<UploadImagesResult | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const act = useAction();
  const confirmation = useConfirm();

  // What was listed last: a frame new to the list starts ticked when it is in the final choice,
  // one listed before keeps its tick.
  const listed = useRef<ScreenshotImage[]>([]);
  // The final choice as stored (menu images count with it): the frames offered, ticked; the other
  // captured frames are listed apart, unticked. Before the record is read, every frame counts.
  // Read with each listing, so a frame is ticked by the choice the listing was made with.
  const [readFinals, setReadFinals] = useState<Set<string> | null>(null);
  const finalPaths = readFinals ?? (shared.stored ? new Set(storedScreenshots(shared.stored).finals.map((f) => f.Path)) : null);
  const finalsKey = finalPaths ? [...finalPaths].sort().join('\n') : null;
  const finalIn = (finals: Set<string> | null) => (c: ScreenshotImage) => finals === null || finals.has(c.Path) || c.Purpose === 'menu';
  const isFinal = finalIn(finalPaths);
  const finalOf = (list: readonly ScreenshotImage[], finals: Set<string> | null = finalPaths) => {
    const byPath = new Set(list.filter(finalIn(finals)).map((c) => c.Path));
    return (p: string) => byPath.has(p);
  };
  // Which listed frames were in the final choice when the ticks were last set.
  const finalThen = useRef<(p: string) => boolean>(() => true);

  async function load() {
    await readLists((method) => act.run(method, ...base));
  }

  // Reads overlap when changes come close together (a capture, then its final choice saved):
  // only the newest one started is shown, so an older answer arriving late never replaces it.
  const reads = useRef(0);

  /** Reads the candidates and the links as the program holds them now. */
  async function readLists(ask: (method: 'ListUploadCandidates' | 'ListUploadedImages') => Promise<{ result?: unknown; error?: string }>) {
    const mine = ++reads.current;
    const c = await ask('ListUploadCandidates');
    const l = await ask('ListUploadedImages');
    const stored = await bridge.answer('GetHistoryOverview', release.path);
    if (mine !== reads.current) return;
    const finals = stored.result && !stored.error ? new Set(storedScreenshots(stored.result as StoredRelease).finals.map((f) => f.Path)) : finalPaths;
    if (finals !== finalPaths) setReadFinals(finals);
    if (c.result !== undefined || !c.error) {
      const list = (c.result as ScreenshotImage[] | null) ?? [];
      const now = finalOf(list, finals);
      setChosen((cur) => choiceAfterListing(listed.current, cur, list, now, finalThen.current));
      finalThen.current = now;
      listed.current = list;
      setCandidates(list);
    }
    if (l.result !== undefined || !l.error) setLinks((l.result as UploadedImageLink[] | null) ?? []);
    // Both answers matter: show the first failure if either failed.
    setListError(c.error ?? l.error ?? null);
  }

  useOnMount(load);
  // Every change the program tells of (a new capture or choice in any tab, links made or
  // forgotten) is read again, without Refresh.
  useOnRevision(shared.steps?.Revision, () => {
    void readLists((method) => bridge.answer(method, ...base));
  });

  // A final choice changed in any tab moves its frames between the two lists, and their ticks.
  useEffect(() => {
    const now = finalOf(listed.current);
    setChosen((cur) => choiceAfterListing(listed.current, cur, listed.current, now, finalThen.current));
    finalThen.current = now;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [finalsKey]);

  // The settings may arrive after the panel opened; a host the user typed stays.
  useEffect(() => {
    if (hints.imageHosts[0]) setHost((cur) => cur || hints.imageHosts[0]);
  }, [hints.imageHosts]);

  async function upload() {
    const images = candidates.filter((c) => chosen.has(c.Path));
    shared.report('images', 'running', `Uploading ${images.length} image${images.length === 1 ? '' : 's'} to ${host.trim()}…`);
    const a = await act.run('UploadImages', ...base, release.trackers, host.trim(), images);
    if (a.result) setOutcome(a.result);
    const mine = ++reads.current;
    const l = await act.run('ListUploadedImages', ...base);
    if (l.result !== undefined && mine === reads.current) setLinks(l.result ?? []);
    if (a.error) act.setError(a.error);
    const failures = a.result?.Failures ?? [];
    const said = linksMadeWords(a.result?.Links ?? []);
    if (a.error) shared.report('images', 'failed', a.error);
    else if (failures.length > 0) shared.report('images', 'failed', `${failures.map((f) => f.Host).join(', ')} failed; ${said}`);
    else shared.report('images', 'done', said);
  }

  async function remove(link: UploadedImageLink) {
    if (!(await confirmation.ask({ text: `Forget the ${link.Host} link of ${link.ImagePath}?`, yes: 'Forget the link' }))) return;
    const a = await act.run('DeleteUploadedImage', release.path, link.ImagePath, link.Host);
    if (!a.error) setLinks((cur) => cur.filter((x) => !(x.ImagePath === link.ImagePath && x.Host === link.Host && x.UsageScope === link.UsageScope)));
  }

  async function copy(text: string, what: string) {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(`${what} copied.`);
    } catch (err) {
      setCopied(`Copy failed: ${String(err)}`);
    }
  }

  function toggle(p: string) {
    setChosen((cur) => {
      const next = new Set(cur);
      if (next.has(p)) next.delete(p);
      else next.add(p);
      return next;
    });
  }

  const scopes = [...new Set(links.map((l) => l.UsageScope || 'global'))];
  const offered = candidates.filter(isFinal);
  const others = candidates.filter((c) => !isFinal(c));
  const card = (c: ScreenshotImage) => (
    <label key={c.Path} class={`card${chosen.has(c.Path) ? ' chosen' : ''}`} data-testid="image-candidate" data-path={c.Path} data-final={isFinal(c)}>
      <Thumb path={c.Path} alt={c.Path} />
      <span class="meta">
        <input type="checkbox" checked={chosen.has(c.Path)} onChange={() => toggle(c.Path)} /> {formatTimestamp(c.TimestampSeconds)} · {formatBytes(c.SizeBytes)}
      </span>
    </label>
  );
  return (
    <div class="panel-sub">
      {confirmation.dialog}
      <div class="row wrap">
        <label>
          Image host{' '}
          <select data-testid="images-host" aria-label="image host" value={host} onChange={(e) => setHost(e.currentTarget.value)}>
            {!host && <option value="">choose a host</option>}
            {host && !choices.includes(host) && <option value={host}>{host}</option>}
            {choices.map((h) => (
              <option key={h} value={h}>
                {h}
              </option>
            ))}
          </select>
        </label>
        <BusyButton main class="primary" testid="images-upload" busy={act.busy} disabled={!host.trim() || chosen.size === 0} onClick={upload}>
          Upload {chosen.size} image{chosen.size === 1 ? '' : 's'}
        </BusyButton>
        <BusyButton testid="images-refresh" busy={act.busy} onClick={load}>
          Refresh
        </BusyButton>
      </div>
      {refused && (
        <p class="warn" data-testid="images-host-refused">
          {refused}
        </p>
      )}
      {trackerHosts.length > 0 && (
        <ul class="muted" data-testid="images-tracker-hosts">
          {trackerHosts.map((t) => (
            <li key={t.Tracker} data-tracker={t.Tracker} data-host={t.Host} data-scope={t.Scope}>
              {t.Words}
            </li>
          ))}
        </ul>
      )}
      <div class="progress-area" data-testid="images-progress">
        {act.busy && <Bar title="image upload progress" label="working…" />}
      </div>
      <ErrorText error={act.error ?? listError} />
      {outcome && (outcome.Failures ?? []).length > 0 && (
        <ul class="bad" data-testid="images-failures">
          {(outcome.Failures ?? []).map((f, i) => (
            <li key={i}>
              {f.Host}
              {(f.Trackers ?? []).length > 0 ? ` (for ${(f.Trackers ?? []).join(', ')})` : ''}: {collapseErrorChain(f.Message).headline}
            </li>
          ))}
        </ul>
      )}
      {outcome && (outcome.Failures ?? []).length > 0 && (
        <div class="row">
          <BusyButton testid="images-retry" busy={act.busy} disabled={!host.trim() || chosen.size === 0} onClick={upload}>
            Try again
          </BusyButton>
        </div>
      )}
      <h3>The final choice ({offered.length})</h3>
      {offered.length === 0 && <p class="muted">No screenshots chosen yet; capture and pick them on the Screenshots tab.</p>}
      <div class="grid" data-testid="images-candidates">
        {offered.map(card)}
      </div>
      {others.length > 0 && (
        <>
          <h3>Other captured frames ({others.length}), not in the final choice</h3>
          <div class="grid" data-testid="images-others">
            {others.map(card)}
          </div>
        </>
      )}
      <h3>Uploaded links ({links.length})</h3>
      <div data-testid="images-links">
      {copied && <p class="muted">{copied}</p>}
      {scopes.map((scope) => {
        const group = links.filter((l) => (l.UsageScope || 'global') === scope);
        return (
          <details key={scope} open>
            <summary>
              {scopeWords(scope)} ({group.length})
            </summary>
            {/* A control inside a summary is a control inside a button: it goes below instead. */}
            <div class="row">
              <button type="button" data-testid="images-copy-bbcode" onClick={() => void copy(imageLinksBBCode(group), 'BBCode')}>
                Copy BBCode
              </button>
            </div>
            <table class="list">
              <tbody>
                {group.map((l) => (
                  <tr key={`${l.ImagePath}:${l.Host}`} data-testid="image-link" data-host={l.Host}>
                    <td>{l.Host}</td>
                    <td>
                      <code>{l.ImagePath.split('/').pop()}</code>
                    </td>
                    <td>
                      {l.WebURL && <ExternalLink href={l.WebURL}>page</ExternalLink>} {l.RawURL && <ExternalLink href={l.RawURL}>full</ExternalLink>}{' '}
                      {l.ImgURL && <ExternalLink href={l.ImgURL}>thumb</ExternalLink>}
                    </td>
                    <td>{formatTime(l.UploadedAt)}</td>
                    <td>
                      <button type="button" onClick={() => copy(l.RawURL || l.ImgURL || l.WebURL, 'Link')}>
                        Copy
                      </button>{' '}
                      <LeavingButton onClick={() => remove(l)}>
                        Delete
                      </LeavingButton>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </details>
        );
      })}
      </div>
    </div>
  );
}
