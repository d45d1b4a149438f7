import { useState } from 'preact/hooks';
import { bridge, type ShellMode } from './bridge';
import { ErrorText, JsonView, Section } from './components';
import { DupePanel } from './DupePanel';
import { UploadPanel } from './UploadPanel';
import { FolderBrowser } from './FolderBrowser';
import { useEvent } from './hooks';

interface Progress {
  label: string;
  done?: number;
  total?: number;
}

/** Picks a release (dialog, in-app browser, dropped path or typed path) and previews it. */
export function ReleaseScreen({ mode, dropped }: { mode: ShellMode; dropped: string | null }) {
  const [path, setPath] = useState(dropped ?? '');
  const [disc, setDisc] = useState('');
  const [browsing, setBrowsing] = useState(false);
  const [preview, setPreview] = useState<unknown>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);

  useEvent('metadata:progress', (p) => setProgress(normaliseProgress(p)));
  useEvent('bdinfo:progress', (p) => setProgress(normaliseProgress(p)));

  if (dropped && dropped !== path && !busy) setPath(dropped);

  async function choose(p: string) {
    setPath(p);
    setBrowsing(false);
    setPreview(null);
    const a = await bridge.answer<string>('DetectDiscType', p);
    setDisc(a.result ?? '');
    setError(a.error ?? null);
  }

  async function browse() {
    if (mode !== 'window') {
      setBrowsing(true);
      return;
    }
    const a = await bridge.answer<string>('BrowsePath');
    if (a.error) setError(a.error);
    else if (a.result) await choose(a.result);
  }

  async function fetchPreview(reset: boolean) {
    setBusy(true);
    setError(null);
    setProgress(null);
    const a = await bridge.answer<unknown>(reset ? 'ResetMetadata' : 'FetchMetadata', path, '', null, null, []);
    setBusy(false);
    setProgress(null);
    setError(a.error ?? null);
    if (a.result !== undefined) setPreview(a.result);
  }

  return (
    <Section title="Release">
      <form
        class="row"
        onSubmit={(e) => {
          e.preventDefault();
          if (path.trim()) void choose(path.trim());
        }}
      >
        <input class="grow" aria-label="Release path" placeholder="/path/to/release (or drop it on the window)" value={path} onInput={(e) => setPath(e.currentTarget.value)} />
        <button type="button" onClick={browse}>
          Browse…
        </button>
        <button type="submit">Check</button>
      </form>
      {browsing && <FolderBrowser start={path} onPick={choose} onCancel={() => setBrowsing(false)} />}
      {disc && <p>Disc structure: {disc}</p>}
      <div class="row">
        <button type="button" disabled={!path.trim() || busy} onClick={() => fetchPreview(false)}>
          Preview metadata
        </button>
        <button type="button" disabled={!path.trim() || busy} onClick={() => fetchPreview(true)}>
          Reset and refresh
        </button>
      </div>
      {busy && <ProgressBar progress={progress} />}
      <ErrorText error={error} />
      {preview !== null && <JsonView value={preview} />}
      {preview !== null && <DupePanel path={path} />}
      {preview !== null && <UploadPanel path={path} />}
    </Section>
  );
}

export function ProgressBar({ progress }: { progress: Progress | null }) {
  const pct = progress?.total ? Math.min(100, Math.round(((progress.done ?? 0) / progress.total) * 100)) : undefined;
  return (
    <div class="progress">
      <progress max={100} value={pct} aria-label="progress" />
      <span>{progress?.label ?? 'working…'}</span>
    </div>
  );
}

function normaliseProgress(p: unknown): Progress {
  if (p && typeof p === 'object') {
    const o = p as Record<string, unknown>;
    const label = String(o.message ?? o.line ?? o.stage ?? o.status ?? '');
    const done = typeof o.done === 'number' ? o.done : typeof o.current === 'number' ? o.current : undefined;
    const total = typeof o.total === 'number' ? o.total : undefined;
    return { label, done, total };
  }
  return { label: String(p) };
}
