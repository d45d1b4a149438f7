import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { AnalyserOutput, Bar, ErrorText, SafeHtml, TrackerName } from './components';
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
    const a = await act.run('FetchDescriptionBuilder', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    if (a.result) setGroups(a.result.Groups ?? []);
  }

  async function preparation() {
    clearLines();
    setPreparing(true);
    const a = await act.run('FetchPreparation', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    setPreparing(false);
    if (a.result) setPrep(a.result);
  }

  useOnMount(load);

  return (
    <div class="panel-sub">
      <div class="row">
        <button type="button" disabled={act.busy} onClick={load}>
          Build descriptions
        </button>
        <button type="button" disabled={act.busy} onClick={preparation}>
          Preparation preview
        </button>
      </div>
      {preparing && <Bar title="preparation progress" label={lines[lines.length - 1] ?? 'preparing…'} />}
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
    <details class="group" open>
      <summary>
        {group.GroupKey || '(default)'} {(group.Trackers ?? []).map((t) => <TrackerName key={t} tracker={t} />)}{' '}
        {group.HasOverride && <span class="warn">your own description</span>}
      </summary>
      <HostFeedback feedback={group.ImageHost} />
      <ErrorText error={act.error} />
      {!editing ? (
        <>
          <div class="row">
            <button type="button" onClick={() => { setDraft(built); setRendered(null); setEditing(true); }}>
              Edit
            </button>
            {group.HasOverride && (
              <button type="button" disabled={act.busy} onClick={() => confirm('Drop your description and use the built one?') && save('')}>
                Use the built description
              </button>
            )}
          </div>
          <SafeHtml html={html} label={`description of ${group.GroupKey}`} />
          <details>
            <summary>BBCode</summary>
            <pre class="json">{group.Description || group.RawDescription}</pre>
          </details>
        </>
      ) : (
        <div class="split">
          <div>
            <textarea
              aria-label={`description BBCode of ${group.GroupKey}`}
              rows={20}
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
            <div class="row">
              <button type="button" disabled={act.busy || !draft.trim()} onClick={() => save(draft)} title="Ctrl+S">
                Save override
              </button>
              <button type="button" onClick={() => setEditing(false)} title="Escape">
                Cancel
              </button>
            </div>
          </div>
          <div>
            <ErrorText error={renderError} />
            {rendered !== null ? <SafeHtml html={rendered} label="rendered preview" /> : <p class="muted">rendering…</p>}
          </div>
        </div>
      )}
    </details>
  );
}
