import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { AnalyserOutput, Bar, CopyButton, ErrorText, SafeHtml, TrackerName } from './components';
import { useAction, useAnalyserLines, useLinger, useOnMount } from './hooks';
import { latestOnly } from './progress';
import { releaseArgs } from './release';
import type { ReleaseShared } from './ReleaseScreen';
import type { DescriptionBuilderGroup, ImageHostFeedback, PreparationPreview } from './types';

const RENDER_DELAY_MS = 350;
const LATE_EVENTS_MS = 2000;

/** The description of each group of trackers: preview, edit and save an override, or go back to the built one. */
export function DescriptionsPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor } = shared;
  const [groups, setGroups] = useState<DescriptionBuilderGroup[]>([]);
  const [prep, setPrep] = useState<PreparationPreview | null>(null);
  const act = useAction();
  const [preparing, setPreparing] = useState(false);
  const [lines, clearLines] = useAnalyserLines(useLinger(preparing, LATE_EVENTS_MS), release.path);

  async function load() {
    shared.report('description', 'running', 'Building the descriptions…');
    const a = await act.run('FetchDescriptionBuilder', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    if (a.result) setGroups(a.result.Groups ?? []);
    const n = (a.result?.Groups ?? []).length;
    if (a.error) shared.report('description', 'failed', a.error);
    else shared.report('description', n > 0 ? 'done' : 'idle', n > 0 ? `${n} description${n === 1 ? '' : 's'} built` : 'No description groups for the chosen trackers');
  }

  async function preparation() {
    clearLines();
    setPreparing(true);
    shared.report('description', 'running', 'Preparing the release…');
    const a = await act.run('FetchPreparation', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    setPreparing(false);
    if (a.result) setPrep(a.result);
    if (a.error) shared.report('description', 'failed', a.error);
    else shared.report('description', 'done', `Prepared: ${(a.result?.Descriptions ?? []).length} groups`);
  }

  useOnMount(load);

  return (
    <div class="panel-sub">
      <div class="row">
        <button type="button" class="primary" data-testid="desc-build" disabled={act.busy} onClick={load}>
          Build descriptions
        </button>
        <button type="button" data-testid="desc-prepare" disabled={act.busy} onClick={preparation}>
          Preparation preview
        </button>
      </div>
      <div class="progress-area">{act.busy && <Bar title="description progress" label={preparing ? (lines[lines.length - 1] ?? 'preparing…') : 'building…'} />}</div>
      <ErrorText error={act.error} />
      {groups.length === 0 && !act.busy && !act.error && <p class="muted">No description groups for the chosen trackers.</p>}
      {groups.map((g) => (
        <GroupEditor
          key={g.GroupKey}
          group={g}
          shared={shared}
          onSaved={(saved) => setGroups((cur) => cur.map((x) => (x.GroupKey === g.GroupKey ? { ...x, ...saved, GroupKey: g.GroupKey } : x)))}
        />
      ))}
      {prep && (
        <details open>
          <summary>Preparation preview ({(prep.Descriptions ?? []).length} groups)</summary>
          {(prep.Descriptions ?? []).map((d) => (
            <details key={d.GroupKey}>
              <summary>
                {d.GroupKey} {(d.Trackers ?? []).map((t) => <TrackerName key={t} tracker={t} />)} {d.HasOverride && <span class="warn">override</span>}
              </summary>
              <HostFeedback feedback={d.ImageHost} />
              <SafeHtml html={d.DescriptionHTML || d.RawDescriptionHTML} label={`prepared description of ${d.GroupKey}`} />
            </details>
          ))}
        </details>
      )}
      <AnalyserOutput lines={lines} />
    </div>
  );
}

function HostFeedback({ feedback }: { feedback: ImageHostFeedback | null | undefined }) {
  if (!feedback || (!feedback.Status && !feedback.Message && (feedback.Warnings ?? []).length === 0)) return null;
  return (
    <div class="muted">
      Images: {feedback.Status} {feedback.SelectedHost && `on ${feedback.SelectedHost}`} {feedback.Reuploaded && '(re-uploaded)'} {feedback.Message}
      {(feedback.Warnings ?? []).map((w, i) => (
        <div key={i} class="warn">
          {w.Host}: {w.Message}
        </div>
      ))}
    </div>
  );
}

function GroupEditor({ group, shared, onSaved }: { group: DescriptionBuilderGroup; shared: ReleaseShared; onSaved: (g: DescriptionBuilderGroup) => void }) {
  const { release } = shared;
  const built = group.RawDescription || group.Description;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(built);
  const [rendered, setRendered] = useState<string | null>(null);
  const [renderError, setRenderError] = useState<string | null>(null);
  const act = useAction();
  const render = useMemo(() => latestOnly((raw: string) => bridge.answer('RenderDescription', raw)), []);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!editing) return;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      void render(draft).then(({ current, value }) => {
        if (!current) return;
        setRenderError(value.error ?? null);
        if (value.result !== undefined) setRendered(value.result);
      });
    }, RENDER_DELAY_MS);
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, [draft, editing, render]);

  async function save(raw: string) {
    const a = await act.run('SaveDescriptionOverride', release.path, group.GroupKey, raw, group.Trackers ?? release.trackers, release.overrides, release.nameOverrides);
    if (a.result && !a.error) {
      onSaved(a.result);
      setEditing(false);
    }
  }

  const html = group.DescriptionHTML || group.RawDescriptionHTML;
  return (
    <details class="group" open data-testid="desc-group" data-group={group.GroupKey}>
      <summary>
        {group.GroupKey || '(default)'} {(group.Trackers ?? []).map((t) => <TrackerName key={t} tracker={t} />)}{' '}
        {group.HasOverride && <span class="warn">your own description</span>}
      </summary>
      <HostFeedback feedback={group.ImageHost} />
      <ErrorText error={act.error} />
      <div class="row">
        {!editing ? (
          <>
            <button type="button" data-testid="desc-edit" onClick={() => { setDraft(built); setRendered(null); setEditing(true); }}>
              Edit
            </button>
            {group.HasOverride && (
              <button type="button" data-testid="desc-use-built" disabled={act.busy} onClick={() => confirm('Drop your description and use the built one?') && save('')}>
                Use the built description
              </button>
            )}
          </>
        ) : (
          <>
            <button type="button" class="primary" data-testid="desc-save" disabled={act.busy || !draft.trim()} onClick={() => save(draft)} title="Ctrl+S">
              Save as my description
            </button>
            <button type="button" data-testid="desc-cancel" onClick={() => setEditing(false)} title="Escape">
              Cancel
            </button>
            <span class="hint">Ctrl+S saves, Escape cancels. The preview follows your typing.</span>
          </>
        )}
      </div>
      <div class="split">
        <div>
          <span class="pane-title">BBCode</span>
          {!editing ? (
            <pre class="json" data-testid="desc-bbcode" tabIndex={0}>
              {group.Description || group.RawDescription}
            </pre>
          ) : (
            <textarea
              data-testid="desc-editor"
              aria-label={`description BBCode of ${group.GroupKey}`}
              spellcheck={false}
              value={draft}
              onInput={(e) => setDraft(e.currentTarget.value)}
              onKeyDown={(e) => {
                if ((e.ctrlKey || e.metaKey) && e.key === 's') {
                  e.preventDefault();
                  void save(draft);
                } else if (e.key === 'Escape') setEditing(false);
              }}
            />
          )}
          {!editing && <CopyButton text={group.Description || group.RawDescription} label="Copy BBCode" />}
        </div>
        <div>
          <span class="pane-title">Preview</span>
          {!editing ? (
            <SafeHtml html={html} label={`description of ${group.GroupKey}`} testid="desc-preview" />
          ) : (
            <>
              <ErrorText error={renderError} />
              {rendered !== null ? <SafeHtml html={rendered} label="rendered preview" testid="desc-preview" /> : <div class="rendered muted" data-testid="desc-preview">rendering…</div>}
            </>
          )}
        </div>
      </div>
    </details>
  );
}
