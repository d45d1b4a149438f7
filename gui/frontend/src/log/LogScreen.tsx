import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from '../bridge/bridge';
import { CopyButton, ErrorText, Section } from '../components/components';
import { appendLog, filterLog, formatTime, groupLogRuns, LOG_LEVELS, logLineText, searchLog, type LogLevel } from '../words/format';
import type { LogEntry } from '../bridge/types';

const MAX_SHOWN = 2000;
// Runs of this many lines of one part fold into one row.
const FOLD_RUN = 4;
// Within this distance of the bottom the view follows new lines.
const FOLLOW_SLACK_PX = 24;

/** Whether settings (GetConfig's JSON, in either key form) keep a log file; null when unreadable. */
export function logFileKept(settings: string): boolean | null {
  try {
    const doc = JSON.parse(settings) as Record<string, unknown>;
    const logging = (doc?.Logging ?? doc?.logging) as Record<string, unknown> | undefined;
    const kept = logging?.FileEnabled ?? logging?.file_enabled;
    return typeof kept === 'boolean' ? kept : null;
  } catch {
    return null;
  }
}

/** The recent log, newest last and followed live, with level and text filters, copy, and the stored exclusions. */
export function LogScreen() {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [level, setLevel] = useState<LogLevel>('info');
  const [search, setSearch] = useState('');
  const [exclusions, setExclusions] = useState<string[]>([]);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  // Where the program writes its log file, kept or not; null until it answered.
  const [logPath, setLogPath] = useState<string | null>(null);
  // Whether the settings keep that file; null until they were read.
  const [fileKept, setFileKept] = useState<boolean | null>(null);
  const [unfolded, setUnfolded] = useState<Set<number>>(new Set());
  const view = useRef<HTMLDivElement>(null);
  const following = useRef(true);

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
    bridge.answer('GetLogPath').then((a) => live && setLogPath(a.error ? null : (a.result ?? '')));
    bridge.answer('GetConfig').then((a) => live && setFileKept(a.result ? logFileKept(a.result) : null));
    return () => {
      live = false;
      off?.();
      if (streamId) void bridge.answer('StopLogStream', streamId);
    };
  }, []);

  const shown = useMemo(() => searchLog(filterLog(entries, level, exclusions), search), [entries, level, exclusions, search]);
  // While searching every match is shown; otherwise long runs of one part fold.
  const rows = useMemo(() => (search.trim() ? shown.map((entry) => ({ kind: 'line' as const, entry })) : groupLogRuns(shown, FOLD_RUN)), [shown, search]);

  // Newest last and in view: the view stays at the bottom unless the user scrolled up.
  useLayoutEffect(() => {
    const el = view.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, [rows]);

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

  const line = (e: LogEntry) => (
    <div key={e.id} class={`line ${e.level}`} data-testid="log-line">
      <span class="time">{formatTime(e.time, true)}</span> <span class="level">{e.level}</span> {e.message}
    </div>
  );
  return (
    <Section
      title="Log"
      actions={
        <>
          <input type="search" data-testid="log-search" aria-label="find in the log" placeholder="find…" value={search} onInput={(e) => setSearch(e.currentTarget.value)} />
          <label>
            Level{' '}
            <select data-testid="log-level" value={level} onChange={(e) => setLevel(e.currentTarget.value as LogLevel)}>
              {LOG_LEVELS.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          <CopyButton text={shown.map(logLineText).join('\n')} label={`Copy ${shown.length} lines`} testid="log-copy" />
        </>
      }
    >
      <p class="muted" data-testid="log-file">
        {fileKept === false && (
          <>
            No log file is kept: switch on “Keep a log file” under <a href="#/settings/logging.file_enabled">Settings → Logging</a>
            {logPath ? (
              <>
                {' '}
                to have it written to <span class="path" data-testid="log-file-unkept">{logPath}</span>.
              </>
            ) : (
              '.'
            )}
          </>
        )}
        {fileKept === true && logPath && (
          <>
            Log file: <code>{logPath}</code>
          </>
        )}
      </p>
      <ErrorText error={error} />
      <div
        class="log"
        role="log"
        aria-live="polite"
        tabIndex={0}
        ref={view}
        data-testid="log-view"
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
        }}
      >
        {rows.length === 0 && <p class="muted">{search.trim() ? 'No line matches.' : 'No lines at this level yet.'}</p>}
        {rows.map((r) => {
          if (r.kind === 'line') return line(r.entry);
          const first = r.entries[0].id;
          if (unfolded.has(first)) return r.entries.map(line);
          return (
            <button type="button" key={`run-${first}`} class="link run" data-testid="log-run" onClick={() => setUnfolded((u) => new Set(u).add(first))}>
              {formatTime(r.entries[0].time, true)} · {r.entries.length} lines of “{r.prefix}:” — show them
            </button>
          );
        })}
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
