import { useEffect, useMemo, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText, Section } from './components';
import { appendLog, filterLog, formatTime, LOG_LEVELS, type LogEntry, type LogLevel } from './format';

const MAX_SHOWN = 2000;

/** The recent log, followed live, with a level filter and the stored exclusion patterns. */
export function LogScreen() {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [level, setLevel] = useState<LogLevel>('info');
  const [exclusions, setExclusions] = useState<string[]>([]);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [logPath, setLogPath] = useState('');

  useEffect(() => {
    let streamId: string | null = null;
    let off: (() => void) | null = null;
    let live = true;
    (async () => {
      const recent = await bridge.answer('GetRecentLogs', 0);
      if (!live) return;
      if (recent.error) setError(recent.error);
      setEntries((cur) => appendLog(cur, recent.result ?? [], MAX_SHOWN));
      const started = await bridge.answer('StartLogStream');
      if (!live) {
        if (started.result) void bridge.answer('StopLogStream', started.result);
        return;
      }
      if (started.error || !started.result) {
        setError(started.error ?? 'no log stream');
        return;
      }
      streamId = started.result;
      off = bridge.on(`log:stream:${streamId}`, (p) => setEntries((cur) => appendLog(cur, [p as LogEntry], MAX_SHOWN)));
    })();
    bridge.answer('GetLogExclusions').then((a) => {
      if (!live) return;
      setExclusions(a.result ?? []);
      setDraft((a.result ?? []).join('\n'));
    });
    bridge.answer('GetLogPath').then((a) => live && setLogPath(a.result ?? ''));
    return () => {
      live = false;
      off?.();
      if (streamId) void bridge.answer('StopLogStream', streamId);
    };
  }, []);

  const shown = useMemo(() => filterLog(entries, level, exclusions), [entries, level, exclusions]);

  async function saveExclusions() {
    const list = draft.split('\n');
    const a = await bridge.answer('UpdateLogExclusions', list);
    setError(a.error ?? null);
    if (!a.error) {
      const stored = await bridge.answer('GetLogExclusions');
      setExclusions(stored.result ?? []);
      setDraft((stored.result ?? []).join('\n'));
    }
  }

  return (
    <Section
      title="Log"
      actions={
        <label>
          Level{' '}
          <select value={level} onChange={(e) => setLevel(e.currentTarget.value as LogLevel)}>
            {LOG_LEVELS.map((l) => (
              <option key={l} value={l}>
                {l}
              </option>
            ))}
          </select>
        </label>
      }
    >
      {logPath && (
        <p class="muted">
          Log file: <code>{logPath}</code>
        </p>
      )}
      <ErrorText error={error} />
      <div class="log" role="log" aria-live="polite">
        {shown.map((e) => (
          <div key={e.id} class={`line ${e.level}`}>
            <span class="time">{formatTime(e.time)}</span> <span class="level">{e.level}</span> {e.message}
          </div>
        ))}
      </div>
      <details>
        <summary>Exclusions ({exclusions.length})</summary>
        <p class="muted">One pattern a line; lines containing one are hidden and not written.</p>
        <textarea aria-label="log exclusions" rows={5} value={draft} onInput={(e) => setDraft(e.currentTarget.value)} />
        <button type="button" onClick={saveExclusions}>
          Save exclusions
        </button>
      </details>
    </Section>
  );
}
