import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from '../bridge/bridge';
import { ErrorText, JsonView, Section, TechDetails, useConfirm } from '../components/components';
import { formatTime } from '../words/format';
import { historyRowTexts, overviewFacts } from './history';
import { useCall } from '../components/hooks';
import { unansweredBeforeText } from '../release/state/upload-rows';

// Sent when the program's reader of the torrent clients changed a release's stored uploads.
const UPLOAD_RECORDS_EVENT = 'upload:records';

/** Stored releases with their latest upload; an overview per release; deletion. */
export function HistoryScreen({ onOpen }: { onOpen: (path: string) => void }) {
  const list = useCall('ListHistory');
  const [overview, setOverview] = useState<{ path: string; value: unknown } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const confirmation = useConfirm();
  const rows = historyRowTexts(list.data ?? []);
  // The program read the torrent clients and changed what is stored of a release's uploads: the
  // list, and the overview shown, follow without a reload.
  const shownPath = useRef<string | null>(null);
  shownPath.current = overview?.path ?? null;
  const reload = useRef(list.reload);
  reload.current = list.reload;
  useEffect(
    () =>
      bridge.on(UPLOAD_RECORDS_EVENT, (p) => {
        reload.current();
        const path = (p as { SourcePath?: unknown } | null)?.SourcePath;
        if (shownPath.current !== null && (typeof path !== 'string' || path === shownPath.current)) void show(shownPath.current);
      }),
    [],
  );

  async function show(path: string) {
    const a = await bridge.answer('GetHistoryOverview', path);
    setError(a.error ?? null);
    if (a.result !== undefined) setOverview({ path, value: a.result });
  }

  async function remove(path: string) {
    if (!(await confirmation.ask({ text: `Delete the history of ${path}?`, yes: 'Delete' }))) return;
    const a = await bridge.answer('DeleteHistoryRelease', path);
    setError(a.error ?? null);
    if (!a.error) {
      if (overview?.path === path) setOverview(null);
      list.reload();
    }
  }

  return (
    <Section
      title="History"
      actions={
        <button type="button" onClick={list.reload}>
          Refresh
        </button>
      }
    >
      <ErrorText error={list.error ?? error} />
      {confirmation.dialog}
      {!list.loading && (list.data ?? []).length === 0 && !list.error && <p class="muted">No releases yet.</p>}
      <table class="list">
        <thead>
          <tr>
            <th>Release</th>
            <th>Source</th>
            <th>Resolution</th>
            <th>Last upload</th>
            <th>Rules</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {(list.data ?? []).map((h, i) => (
            <tr key={h.SourcePath} data-testid="history-row">
              <td title={h.SourcePath}>
                <button type="button" class="link" onClick={() => show(h.SourcePath)}>
                  {rows[i].title}
                </button>
                {rows[i].facts && (
                  <div class="muted" data-testid="history-release-facts">
                    {rows[i].facts}
                  </div>
                )}
                {rows[i].where && (
                  <div class="muted" data-testid="history-release-where">
                    <code>{rows[i].where}</code>
                  </div>
                )}
              </td>
              <td>{h.ReleaseSource}</td>
              <td>{h.ReleaseResolution}</td>
              <td>
                {h.LatestUploadStatus} {formatTime(h.LatestUploadAt)}
                {(h.UnansweredTrackers ?? []).length > 0 && (
                  <div class="warn" data-testid="history-unanswered">
                    {unansweredBeforeText(h.UnansweredTrackers ?? [])}
                  </div>
                )}
              </td>
              <td>
                {h.RuleFailureCount > 0 && <span class="bad">{h.RuleFailureCount} failing</span>}{' '}
                {h.RuleWarningCount > 0 && <span class="warn">{h.RuleWarningCount} warnings</span>}
              </td>
              <td>
                <button type="button" onClick={() => onOpen(h.SourcePath)}>
                  Open
                </button>{' '}
                <button type="button" onClick={() => remove(h.SourcePath)}>
                  Delete
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {overview && <Overview path={overview.path} value={overview.value} />}
    </Section>
  );
}

/** One stored release in words: its facts, uploads, rule notes and what trackers hold; the JSON folded. */
function Overview({ path, value }: { path: string; value: unknown }) {
  const o = overviewFacts(value);
  return (
    <div data-testid="history-overview">
      <h3>{path}</h3>
      <table class="list facts">
        <tbody>
          {o.facts.map(([k, v]) => (
            <tr key={k}>
              <th>{k}</th>
              <td data-testid={k === 'Info hash' ? 'history-infohash' : undefined}>{k === 'Info hash' ? <code>{v}</code> : v}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {o.uploads.length > 0 && (
        <>
          <h4>Uploads</h4>
          <table class="list">
            <tbody>
              {o.uploads.map((u, i) => (
                <tr key={i} data-testid="history-upload">
                  <th>{u.tracker}</th>
                  <td>
                    {u.status}
                    {u.reason && (
                      <div class="bad" data-testid="history-upload-reason">
                        {u.reason}
                        <TechDetails details={u.reasonDetails} />
                      </div>
                    )}
                  </td>
                  <td>{u.when}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {o.rules.length > 0 && (
        <>
          <h4>Tracker rules</h4>
          <ul>
            {o.rules.map((r, i) => (
              <li key={i}>{r}</li>
            ))}
          </ul>
        </>
      )}
      {o.onTrackers.length > 0 && (
        <>
          <h4>On trackers</h4>
          <table class="list">
            <tbody>
              {o.onTrackers.map((t, i) => (
                <tr key={i}>
                  <th>{t.tracker}</th>
                  <td>{t.id && `torrent ${t.id}`}</td>
                  <td>{t.relation}</td>
                  <td>
                    <code>{t.infoHash}</code>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      <details class="fold">
        <summary>Everything stored (JSON)</summary>
        <JsonView value={value} />
      </details>
    </div>
  );
}
