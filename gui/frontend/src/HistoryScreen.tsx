import { useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText, JsonView, Section } from './components';
import { formatTime } from './format';
import { useCall } from './hooks';

/** Stored releases with their latest upload; an overview per release; deletion. */
export function HistoryScreen({ onOpen }: { onOpen: (path: string) => void }) {
  const list = useCall('ListHistory');
  const [overview, setOverview] = useState<{ path: string; value: unknown } | null>(null);
  const [error, setError] = useState<string | null>(null);

  async function show(path: string) {
    const a = await bridge.answer('GetHistoryOverview', path);
    setError(a.error ?? null);
    if (a.result !== undefined) setOverview({ path, value: a.result });
  }

  async function remove(path: string) {
    if (!confirm(`Delete the history of ${path}?`)) return;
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
      {!list.loading && (list.data ?? []).length === 0 && !list.error && <p class="muted">No releases yet.</p>}
      <table class="list">
        <thead>
          <tr>
            <th>Release</th>
            <th>Source</th>
            <th>Resolution</th>
            <th>Last upload</th>
            <th>Rules</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {(list.data ?? []).map((h) => (
            <tr key={h.SourcePath}>
              <td title={h.SourcePath}>
                <button type="button" class="link" onClick={() => show(h.SourcePath)}>
                  {h.ReleaseTitle || h.SourcePath}
                </button>
              </td>
              <td>{h.ReleaseSource}</td>
              <td>{h.ReleaseResolution}</td>
              <td>
                {h.LatestUploadStatus} {formatTime(h.LatestUploadAt)}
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
      {overview && (
        <>
          <h3>{overview.path}</h3>
          <JsonView value={overview.value} />
        </>
      )}
    </Section>
  );
}
