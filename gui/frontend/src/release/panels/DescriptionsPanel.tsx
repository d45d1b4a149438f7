import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { AnalyserOutput, Bar, BusyButton, CopyButton, ErrorText, SafeHtml, useConfirm } from '../../components/components';
import { useAction, useAnalyserLines, useLinger } from '../../components/hooks';
import { answeredStep } from '../state/step-truth';
import { trackerSetKey } from '../../bridge/jobs';
import { latestOnly } from '../state/progress';
import { releaseArgs } from '../state/release';
import type { ReleaseShared } from '../state/release-shared';
import { afterOwnSave, descriptionOutcome, droppedEditLines, editTargetsText, groupTitle, hostFeedbackText, hostLine, localImageMap, notSentEditLines, otherEditText, savedForText, unusedEditLines } from '../state/descriptions';
import type { DescriptionBuilderGroup, DescriptionEditNote, ImageHostFeedback, PreparationPreview } from '../../bridge/types';

const RENDER_DELAY_MS = 350;
// Trackers typed one letter at a time: the descriptions are built again once the field rests.
const REBUILD_DELAY_MS = 700;
const LATE_EVENTS_MS = 2000;

/** The description of each group of trackers: preview, edit and save an override, or go back to the built one. */
export function DescriptionsPanel({ shared }: { shared: ReleaseShared }) {
  const { release, ignoreDupesFor } = shared;
  const [groups, setGroups] = useState<DescriptionBuilderGroup[]>([]);
  // Saved descriptions no group shows, and those dropped with the old title's facts.
  const [unused, setUnused] = useState<DescriptionEditNote[]>([]);
  const [dropped, setDropped] = useState<DescriptionEditNote[]>([]);
  const [prep, setPrep] = useState<PreparationPreview | null>(null);
  // The uploaded pictures' local files: the previews show them where the description has them.
  const [images, setImages] = useState<Map<string, string>>(new Map());
  const act = useAction();
  const [preparing, setPreparing] = useState(false);
  const [lines, clearLines] = useAnalyserLines(useLinger(preparing, LATE_EVENTS_MS), release.path);

  // Cards are shown from a build the user asked for, or read back from one that stands.
  const [built, setBuilt] = useState(false);

  async function load() {
    setBuilt(true);
    shared.report('description', 'running', 'Building the descriptions…');
    await fetchCards(true);
  }

  // A build runs the step; reading back what stands only reads, and says nothing of the step.
  async function fetchCards(reporting: boolean) {
    const a = reporting
      ? await act.run('FetchDescriptionBuilder', ...releaseArgs(release), release.trackers, ignoreDupesFor)
      : await bridge.answer('ReadDescriptionBuilder', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    const l = await bridge.answer('ListUploadedImages', ...releaseArgs(release));
    setImages(localImageMap(l.result));
    if (!reporting && a.error) act.setError(a.error);
    if (a.result) {
      setGroups(a.result.Groups ?? []);
      setUnused(a.result.UnusedEdits ?? []);
      setDropped(a.result.DroppedEdits ?? []);
    }
    shared.setUnusedEdits(a.result ? notSentEditLines(a.result.Groups ?? [], a.result.UnusedEdits) : []);
    if (!reporting) return;
    if (a.error) shared.report('description', 'failed', a.error);
    else {
      // A group built with nothing in it is no description: the step is not done.
      const o = descriptionOutcome(a.result?.Groups ?? [], a.result?.DroppedEdits ?? []);
      shared.report('description', o.state, o.note);
    }
  }

  async function preparation() {
    clearLines();
    setPreparing(true);
    shared.report('description', 'running', 'Preparing the release…');
    const a = await act.run('FetchPreparation', ...releaseArgs(release), release.trackers, ignoreDupesFor);
    setPreparing(false);
    if (a.result) setPrep(a.result);
    if (a.error) shared.report('description', 'failed', a.error);
    else {
      const o = descriptionOutcome(a.result?.Descriptions ?? []);
      shared.report('description', o.state, o.state === 'done' ? `Prepared: ${o.note}` : o.note);
    }
  }

  // Opening the panel builds nothing: while it shows no cards, descriptions the program says
  // stand for the ids and trackers chosen (made here or in another tab) are read back; the same
  // inputs give the same cards.
  const trackersKey = trackerSetKey(release.trackers);
  useEffect(() => {
    if (built || act.busy || !shared.steps || shared.stepsFor !== trackersKey || shared.shownStep !== 'description') return;
    if (answeredStep(shared.steps, 'description')?.State !== 'done') return;
    setBuilt(true);
    void fetchCards(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shared.steps, built, shared.shownStep]);
  // The program says the cards shown no longer fit what they were built from (a tracker they
  // never covered, a new preview): cards the user has are built again, once per change it names.
  const basis = useRef(shared.descriptionBasis);
  const rebuildWanted = useRef(false);
  useEffect(() => {
    if (basis.current === shared.descriptionBasis) return;
    basis.current = shared.descriptionBasis;
    if (!shared.descriptionBasis || !built) return;
    // Cards out of sight are not built again unasked: they go, and what the program says stands
    // is read back once the panel shows.
    if (shared.shownStep !== 'description') {
      setBuilt(false);
      setGroups([]);
      setUnused([]);
      setDropped([]);
      return;
    }
    // A call under way ends first: its cards are those of the inputs before.
    if (act.busy) {
      rebuildWanted.current = true;
      return;
    }
    const t = setTimeout(() => void load(), REBUILD_DELAY_MS);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shared.descriptionBasis]);
  useEffect(() => {
    if (act.busy || !rebuildWanted.current) return;
    rebuildWanted.current = false;
    if (shared.descriptionBasis) void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [act.busy]);

  return (
    <div class="panel-sub">
      <div class="row">
        <BusyButton main class="primary" testid="desc-build" busy={act.busy} onClick={load}>
          Build descriptions
        </BusyButton>
        <BusyButton testid="desc-prepare" busy={act.busy} onClick={preparation}>
          Preparation preview
        </BusyButton>
      </div>
      <div class="progress-area">{act.busy && <Bar title="description progress" label={preparing ? (lines[lines.length - 1] ?? 'preparing…') : 'building…'} />}</div>
      <ErrorText error={act.error} />
      {dropped.length > 0 && (
        <div class="callout warn" data-testid="desc-dropped">
          <strong>A saved description was dropped</strong>
          <ul>
            {dropped.map((n, i) => (
              <li key={i}>
                {droppedEditLines([n])[0]} It was written for the title the old ids named; its text is below to copy.
                <details>
                  <summary>The dropped text</summary>
                  <pre class="json">{n.Description}</pre>
                  <CopyButton text={n.Description} label="Copy the dropped BBCode" />
                </details>
              </li>
            ))}
          </ul>
        </div>
      )}
      {!built && !act.busy && (
        <p class="muted" data-testid="desc-not-built">
          Nothing is built yet: Build descriptions makes what each tracker gets from the steps before.
        </p>
      )}
      {built && groups.length === 0 && !act.busy && !act.error && <p class="muted">No description groups for the chosen trackers.</p>}
      {groups.map((g) => (
        <GroupEditor
          key={g.GroupKey}
          group={g}
          shared={shared}
          images={images}
          onSaved={(saved) => {
            setGroups((cur) => cur.map((x) => (x.GroupKey === g.GroupKey ? afterOwnSave(x, saved) : x)));
            setDropped([]);
          }}
        />
      ))}
      {unused.length > 0 && (
        <ul class="hint" data-testid="desc-unused">
          {unusedEditLines(unused).map((line, i) => (
            <li key={i}>{line}</li>
          ))}
        </ul>
      )}
      {prep && (
        <details open>
          <summary>Preparation preview ({(prep.Descriptions ?? []).length} groups)</summary>
          {(prep.Descriptions ?? []).map((d) => (
            <details key={d.GroupKey}>
              <summary>
                {groupTitle(d)} {d.HasOverride && <span class="warn">your own description</span>}
              </summary>
              <HostFeedback feedback={d.ImageHost} />
              <SafeHtml html={d.DescriptionHTML || d.RawDescriptionHTML} label={`Prepared: ${groupTitle(d)}`} images={images} />
            </details>
          ))}
        </details>
      )}
      <AnalyserOutput lines={lines} />
    </div>
  );
}

function HostFeedback({ feedback }: { feedback: ImageHostFeedback | null | undefined }) {
  const line = hostFeedbackText(feedback);
  const warnings = (feedback?.Warnings ?? []).map((w) => hostLine(w.Host, w.Message)).filter(Boolean);
  if (!line && warnings.length === 0) return null;
  const blocked = (feedback?.Status ?? '').toLowerCase() === 'blocked';
  return (
    <div class={blocked ? 'bad' : 'muted'}>
      {line}
      {warnings.map((w, i) => (
        <div key={i} class="warn">
          {w}
        </div>
      ))}
    </div>
  );
}

export function GroupEditor({ group, shared, images, onSaved }: { group: DescriptionBuilderGroup; shared: ReleaseShared; images: Map<string, string>; onSaved: (g: DescriptionBuilderGroup) => void }) {
  const { release } = shared;
  const built = group.RawDescription || group.Description;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(built);
  const [rendered, setRendered] = useState<string | null>(null);
  const [renderError, setRenderError] = useState<string | null>(null);
  const act = useAction();
  const confirmation = useConfirm();
  const render = useMemo(() => latestOnly((raw: string) => bridge.answer('RenderDescription', raw)), []);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Opening the editor puts the keyboard in it, and closing it puts the keyboard back on Edit, so
  // that a second Enter neither closes what it opened nor falls to the page.
  const editor = useRef<HTMLTextAreaElement>(null);
  const editButton = useRef<HTMLButtonElement>(null);
  const focusAfter = useRef<'editor' | 'edit' | null>(null);
  useEffect(() => {
    const to = focusAfter.current;
    focusAfter.current = null;
    if (to === 'editor') editor.current?.focus();
    if (to === 'edit') editButton.current?.focus();
  }, [editing]);
  const closeEditor = () => {
    const inside = editor.current?.closest('details')?.contains(document.activeElement) ?? false;
    if (inside) focusAfter.current = 'edit';
    setEditing(false);
  };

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
      closeEditor();
    }
  }

  const html = group.DescriptionHTML || group.RawDescriptionHTML;
  const targets = editTargetsText(group);
  return (
    <details class="group" open data-testid="desc-group" data-group={group.GroupKey}>
      <summary>
        {groupTitle(group)} {group.HasOverride && <span class="warn">your own description</span>}
      </summary>
      <HostFeedback feedback={group.ImageHost} />
      {confirmation.dialog}
      <ErrorText error={act.error} />
      {(group.OtherEdits ?? []).map((n, i) => (
        <div key={i} class="callout" data-testid="desc-other-edit" data-trackers={(n.Trackers ?? []).join(',')}>
          <span data-testid="desc-saved-for">{otherEditText(group, n)}</span>{' '}
          <BusyButton testid="desc-use-other" busy={act.busy} onClick={() => save(n.Description)}>
            Use it for this group
          </BusyButton>
          <details>
            <summary>Your description {savedForText(n)}</summary>
            <SafeHtml html={n.DescriptionHTML} label={`Your description ${savedForText(n)}`} images={images} />
          </details>
        </div>
      ))}
      {targets && (editing || group.HasOverride) && (
        <p class="hint" data-testid="desc-targets">
          {targets}
        </p>
      )}
      <div class="row">
        {!editing ? (
          <>
            <button
              type="button"
              data-testid="desc-edit"
              ref={editButton}
              onClick={() => {
                setDraft(built);
                setRendered(null);
                focusAfter.current = 'editor';
                setEditing(true);
              }}
            >
              Edit
            </button>
            {group.HasOverride && (
              <BusyButton testid="desc-use-built" busy={act.busy} onClick={async () => (await confirmation.ask({ text: 'Drop your description and use the built one?', yes: 'Use the built description' })) && save('')}>
                Use the built description
              </BusyButton>
            )}
          </>
        ) : (
          <>
            <BusyButton class="primary" testid="desc-save" busy={act.busy} disabled={!draft.trim()} onClick={() => save(draft)} title="Ctrl+S">
              Save as my description
            </BusyButton>
            <button type="button" data-testid="desc-cancel" onClick={closeEditor} title="Escape">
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
              ref={editor}
              data-testid="desc-editor"
              aria-label={`BBCode: ${groupTitle(group)}`}
              spellcheck={false}
              value={draft}
              onInput={(e) => setDraft(e.currentTarget.value)}
              onKeyDown={(e) => {
                if ((e.ctrlKey || e.metaKey) && e.key === 's') {
                  e.preventDefault();
                  void save(draft);
                } else if (e.key === 'Escape') closeEditor();
              }}
            />
          )}
          {!editing && <CopyButton text={group.Description || group.RawDescription} label="Copy BBCode" />}
        </div>
        <div>
          <span class="pane-title">Preview</span>
          {!editing ? (
            <SafeHtml html={html} label={groupTitle(group)} testid="desc-preview" images={images} />
          ) : (
            <>
              <ErrorText error={renderError} />
              {rendered !== null ? <SafeHtml html={rendered} label="rendered preview" testid="desc-preview" images={images} /> : <div class="rendered muted" data-testid="desc-preview">rendering…</div>}
            </>
          )}
        </div>
      </div>
    </details>
  );
}
