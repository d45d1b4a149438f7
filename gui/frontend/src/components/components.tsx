import { h, type ComponentChildren, type JSX, type RefObject } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from '../bridge/bridge';
import { collapseErrorChain } from '../words/errors';
import { IconCache } from './icons';
import { ImageCache } from './images';
import { ruleFailureText } from '../words/plain';
import { stepResultOf, useEscape, useFocusReturn } from './hooks';
import { clampPercent, type TrackerProgress } from '../release/state/progress';
import { settingHref } from '../words/settings-form';
import { sanitizeHtml, type SafeNode } from '../util/sanitize';
import { STATE_LABELS, stateOfProgress, type StepId, type StepInfo, type StepState } from '../release/state/steps';
import type { RuleFailure } from '../bridge/types';

/** An error as a user reads it: the plain words, the program's chain folded under "Details". */
export function ErrorText({ error, testid }: { error: string | null | undefined; testid?: string }) {
  if (!error) return null;
  return <ErrorDetails error={error} testid={testid} />;
}

/**
 * A failure in plain words with its technical chain behind a "details" toggle. With
 * `headline` false only the toggle is shown: the plain words stand elsewhere (a tracker's row).
 */
export function ErrorDetails({ error, testid, headline = true }: { error: string | null | undefined; testid?: string; headline?: boolean }) {
  const e = collapseErrorChain(error);
  if (!e.headline) return null;
  if (!headline && !e.details) return null;
  return (
    <div class="error-details" role="alert" data-testid={testid}>
      {headline && <p class="error">{e.headline}</p>}
      <TechDetails details={e.details} testid={testid ? `${testid}-chain` : undefined} />
    </div>
  );
}

/** The program's own text behind a sentence on the screen, folded under "Details"; nothing when empty. */
export function TechDetails({ details, testid }: { details: string; testid?: string }) {
  if (!details) return null;
  return (
    <details class="tech">
      <summary>Details</summary>
      <code data-testid={testid}>{details}</code>
    </details>
  );
}

/** A message said in words (not a failure) with the program's text under "Details". */
export function PlainNote({ note, testid, cls = 'muted' }: { note: { headline: string; details: string } | null; testid?: string; cls?: string }) {
  if (!note || !note.headline) return null;
  return (
    <div class="plain-note" data-testid={testid}>
      <p class={cls}>{note.headline}</p>
      <TechDetails details={note.details} testid={testid ? `${testid}-details` : undefined} />
    </div>
  );
}

/**
 * A warning said in words: its sentence, a link to the setting that mends it where one can, and
 * the program's own text under "Details".
 */
export function WordedWarning({ note, linkTestid }: { note: { headline: string; details: string; setting: string }; linkTestid?: string }) {
  return (
    <>
      {note.headline}
      {note.setting && (
        <>
          {' '}
          <a href={settingHref(note.setting)} data-testid={linkTestid}>
            Check the setting
          </a>
        </>
      )}
      <TechDetails details={note.details} />
    </>
  );
}

/** A tracker rule that the release fails, in words; the rule's key is for the details. */
export function RuleFailureLine({ tracker, failure }: { tracker: string; failure: RuleFailure }) {
  return (
    <>
      {ruleFailureText(tracker, failure)}
      <TechDetails details={failure.Rule} />
    </>
  );
}

/** A screen's panel; `results` when its buttons' outcome is said in an element marked `data-step-result`, as a step's is. */
export function Section({ title, children, actions, results = false }: { title: string; children: ComponentChildren; actions?: ComponentChildren; results?: boolean }) {
  return (
    <section class="panel" data-result-scope={results ? '' : undefined}>
      <header class="panel-head">
        <h2>{title}</h2>
        <div class="actions">{actions}</div>
      </header>
      {children}
    </section>
  );
}

export function JsonView({ value }: { value: unknown }) {
  return <pre class="json">{JSON.stringify(value, null, 2)}</pre>;
}

/** A determinate bar when a percentage is known, else an indeterminate one. */
export function Bar({ percent, label, title, testid }: { percent?: number | null; label?: ComponentChildren; title: string; testid?: string }) {
  return (
    <div class="progress" data-testid={testid}>
      <progress max={100} value={percent == null ? undefined : clampPercent(percent)} aria-label={title} />
      <span class="label">{label}</span>
    </div>
  );
}

/** Copies a text to the clipboard and says so for a moment. */
export function CopyButton({ text, label = 'Copy', testid }: { text: string; label?: string; testid?: string }) {
  const [said, setSaid] = useState<string | null>(null);
  useEffect(() => {
    if (!said) return;
    const t = setTimeout(() => setSaid(null), 2000);
    return () => clearTimeout(t);
  }, [said]);
  async function copy() {
    try {
      await navigator.clipboard.writeText(text);
      setSaid('Copied');
    } catch {
      setSaid('Copy failed');
    }
  }
  return (
    <button type="button" data-testid={testid} disabled={!text} onClick={copy} aria-live="polite">
      {said ?? label}
    </button>
  );
}

/** A monospace report with a copy button: the analyser's output, BBCode, payloads. */
export function ReportViewer({ title, text, testid, copyTestid, open = true }: { title: ComponentChildren; text: string; testid: string; copyTestid: string; open?: boolean }) {
  return (
    <details class="report" open={open}>
      <summary>{title}</summary>
      <div class="report-bar">
        <CopyButton text={text} testid={copyTestid} />
      </div>
      <pre data-testid={testid} tabIndex={0}>
        {text}
      </pre>
    </details>
  );
}

/** The Blu-ray analyser's report as it streams in; nothing while there are no lines. */
export function AnalyserOutput({ lines }: { lines: string[] }) {
  if (lines.length === 0) return null;
  return <ReportViewer title={`Blu-ray analyser report (${lines.length} lines)`} text={lines.join('\n')} testid="analyser-report" copyTestid="analyser-copy" />;
}

/** A step state as a small coloured label. */
export function StateChip({ state }: { state: StepState }) {
  return (
    <span class="chip state-chip" data-state={state}>
      {STATE_LABELS[state]}
    </span>
  );
}

/**
 * The line at the top of a step: its state and what happened last. It keeps its height in every
 * state, so starting or finishing a job never moves the panel below it. It takes the focus (out
 * of the Tab order) when a step's work ends or a step opens, one Shift+Tab after Next.
 */
export function StatusLine({ step, info, children }: { step: StepId; info: StepInfo; children?: ComponentChildren }) {
  return (
    <div class="status-line" data-testid={`step-status-${step}`} data-state={info.state} role="status" aria-live="polite" tabIndex={-1} data-step-result="">
      <StateChip state={info.state} />
      <span class="text" title={info.note}>
        {info.note}
      </span>
      {children}
    </div>
  );
}

/** Gives the focus to the status line of the step that holds `from`, where the work it started reports. */
export function focusStepResult(from: Element | null | undefined) {
  if (from) stepResultOf(from)?.focus();
}

/**
 * A ref for a button that leaves the page once pressed (a retry that starts a new job, a cancel
 * the job's end removes): leaving with the focus, it hands it to its step's status line, where
 * the focus would otherwise fall to the page. The element is handed on to the refs in `also`.
 */
export function useFocusOnLeave<T extends HTMLElement>(...also: Array<RefObject<T> | undefined>): (el: T | null) => void {
  const held = useRef<T | null>(null);
  const others = useRef(also);
  others.current = also;
  // Stable, so that it is called with null only when the element leaves, still in the page.
  return useCallback((el: T | null) => {
    const was = held.current;
    held.current = el;
    for (const r of others.current) if (r) (r as { current: T | null }).current = el;
    if (!el && was && was.ownerDocument.activeElement === was) stepResultOf(was)?.focus();
  }, []);
}

/** A plain button that its own press may take off the page (a cancel, a row it deletes): see useFocusOnLeave. */
export function LeavingButton(props: Omit<JSX.HTMLAttributes<HTMLButtonElement>, 'ref' | 'type'>) {
  const ref = useFocusOnLeave<HTMLButtonElement>();
  return <button type="button" {...props} ref={ref} />;
}

/** The main action of the step shown in `tabpanel`, once it can be pressed. */
function shownStepAction(tabpanel: Element): HTMLButtonElement | null {
  return [...tabpanel.querySelectorAll<HTMLButtonElement>('[data-step-main]')].find((b) => !b.disabled && !b.hasAttribute('aria-disabled') && !b.closest('[hidden]')) ?? null;
}

// How long a step just opened may take to make its main action pressable (a plan or a list
// still loading) before the focus is left on its status line.
const STEP_ACTION_WAIT_MS = 30_000;

/**
 * Next has opened another step: the focus leaves Next at once, so a second Enter cannot skip that
 * step too, for the step's status line, then for its main action as soon as that can be pressed,
 * unless the user has put the focus elsewhere meanwhile.
 */
export function focusOpenedStep(next: HTMLElement) {
  const tabpanel = next.closest('[role="tabpanel"]');
  const line = stepResultOf(next);
  if (!tabpanel || !line) return;
  line.focus();
  const tryAction = () => {
    if (tabpanel.ownerDocument.activeElement !== line) return true;
    const action = shownStepAction(tabpanel);
    action?.focus();
    return action !== null;
  };
  // The step's panel renders after this click.
  setTimeout(() => {
    if (tryAction()) return;
    const watch = new MutationObserver(() => tryAction() && stop());
    const timer = setTimeout(() => stop(), STEP_ACTION_WAIT_MS);
    const stop = () => {
      watch.disconnect();
      clearTimeout(timer);
    };
    watch.observe(tabpanel, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled', 'aria-disabled', 'hidden'] });
  }, 0);
}

/**
 * A button whose work the page waits on (a preview, a capture, a check). While `busy`, and while
 * the call a press made is answered, it keeps its place and the focus, says it is busy and
 * ignores presses, where a disabled button would drop the focus to the page; `disabled` is for
 * when there is nothing to do. When work it started ends with the focus still on it, a `main`
 * action (the step's own) hands the focus to the step's status line, which says how it went; any
 * other keeps it unless it can no longer be pressed.
 */
export function BusyButton({
  busy,
  disabled = false,
  main = false,
  onClick,
  children,
  class: cls,
  testid,
  title,
  accessKey,
  buttonRef,
}: {
  busy: boolean;
  disabled?: boolean;
  main?: boolean;
  onClick: () => unknown;
  children: ComponentChildren;
  class?: string;
  testid?: string;
  title?: string;
  accessKey?: string;
  buttonRef?: RefObject<HTMLButtonElement>;
}) {
  const own = useRef<HTMLButtonElement | null>(null);
  const ref = useFocusOnLeave(own, buttonRef);
  // The call a press made, while it is answered (the start of a job): work too.
  const [calling, setCalling] = useState(false);
  const working = busy || calling;
  // Pressed since its last work began; work it did not start (a panel's own load) moves nothing.
  const pressed = useRef(false);
  const heldFocus = useRef(false);
  useLayoutEffect(() => {
    const el = own.current;
    if (working) {
      heldFocus.current = pressed.current && el !== null && el.ownerDocument.activeElement === el;
      pressed.current = false;
      return;
    }
    if (!heldFocus.current || !el) return;
    heldFocus.current = false;
    const now = el.ownerDocument.activeElement;
    // Where the user put the focus meanwhile, it stays.
    if (now && now !== el && now !== el.ownerDocument.body) return;
    if (main || now !== el || el.disabled) stepResultOf(el)?.focus();
  }, [working]);
  return (
    <button
      type="button"
      class={cls}
      data-testid={testid}
      data-step-main={main ? '' : undefined}
      title={title}
      accessKey={accessKey}
      ref={ref}
      disabled={!working && disabled}
      aria-disabled={working ? 'true' : undefined}
      aria-busy={working ? 'true' : undefined}
      onClick={() => {
        if (working) return;
        pressed.current = true;
        const call = onClick();
        if (call instanceof Promise) {
          setCalling(true);
          const answered = () => setCalling(false);
          call.then(answered, answered);
        }
      }}
    >
      {children}
    </button>
  );
}

const RUN_LEVELS = ['', 'info', 'debug', 'trace'];

/** The log level of one run; the empty level keeps the configured one. */
export function RunLevelSelect({ value, onChange }: { value: string; onChange: (level: string) => void }) {
  return (
    <label>
      Log level{' '}
      <select value={value} onChange={(e) => onChange(e.currentTarget.value)}>
        {RUN_LEVELS.map((l) => (
          <option key={l} value={l}>
            {l || 'configured'}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * A question before something that cannot be undone (an upload, a deletion). The focus starts on
 * the button that does nothing, so Enter (or two) never says yes; Escape says no wherever the
 * focus is; once it closes, the focus is back on the button that opened it.
 */
export function ConfirmDialog({
  label,
  yes,
  onYes,
  onNo,
  no = 'Not now',
  yesClass = 'danger',
  testid,
  yesTestid,
  noTestid,
  returnFocus,
  children,
}: {
  /** The dialog's name for assistive technology ("confirm the upload"). */
  label: string;
  yes: ComponentChildren;
  onYes: () => void;
  onNo: () => void;
  no?: string;
  yesClass?: string;
  testid?: string;
  yesTestid?: string;
  noTestid?: string;
  /** Where the focus goes once the dialog closes, when not the element that had it as it opened. */
  returnFocus?: RefObject<HTMLElement>;
  /** The question, and what must be said before it. */
  children: ComponentChildren;
}) {
  const noButton = useRef<HTMLButtonElement>(null);
  useFocusReturn(returnFocus);
  useEscape(onNo, noButton);
  return (
    <div class="callout warn" role="alertdialog" aria-label={label} data-testid={testid}>
      {children}
      <div class="row wrap">
        <button type="button" ref={noButton} data-testid={noTestid} onClick={onNo}>
          {no}
        </button>
        <button type="button" class={yesClass} data-testid={yesTestid} onClick={onYes}>
          {yes}
        </button>
      </div>
    </div>
  );
}

export interface ConfirmQuestion {
  text: string;
  yes: string;
  label?: string;
}

/**
 * Asks a question through `ConfirmDialog` where `dialog` is rendered; `ask` answers whether the
 * user said yes. A second question while one is open answers the first no.
 */
export function useConfirm(): { ask: (q: ConfirmQuestion) => Promise<boolean>; dialog: ComponentChildren } {
  const [open, setOpen] = useState<(ConfirmQuestion & { answer: (yes: boolean) => void }) | null>(null);
  const pending = useRef<((yes: boolean) => void) | null>(null);
  useEffect(() => () => pending.current?.(false), []);
  const ask = (q: ConfirmQuestion) =>
    new Promise<boolean>((resolve) => {
      pending.current?.(false);
      const answer = (yes: boolean) => {
        if (pending.current !== answer) return;
        pending.current = null;
        setOpen(null);
        resolve(yes);
      };
      pending.current = answer;
      setOpen({ ...q, answer });
    });
  const dialog = open && (
    <ConfirmDialog label={open.label ?? open.text} yes={open.yes} onYes={() => open.answer(true)} onNo={() => open.answer(false)} testid="confirm-dialog" yesTestid="confirm-yes" noTestid="confirm-no">
      <p>{open.text}</p>
    </ConfirmDialog>
  );
  return { ask, dialog };
}

type CancelMethod = 'CancelDupeCheck' | 'CancelTrackerUpload' | 'CancelDVDMenuCapture';

/** Cancels a background job; shown only while the job runs. */
export function CancelJobButton({
  method,
  jobId,
  running,
  onError,
  onDone,
  testid,
}: {
  method: CancelMethod;
  jobId: string | null;
  running: boolean;
  onError: (error: string) => void;
  /** Called once the cancel was answered: the job's end is read from its snapshot, not awaited as an event. */
  onDone?: () => void;
  testid?: string;
}) {
  if (!running || !jobId) return null;
  // Its job's end takes it away.
  return (
    <LeavingButton
      class="danger"
      data-testid={testid}
      onClick={() =>
        void bridge.answer(method, jobId).then((a) => {
          if (a.error) onError(a.error);
          onDone?.();
        })
      }
    >
      Cancel
    </LeavingButton>
  );
}

export const trackerIcons = new IconCache((t) => bridge.answer('GetTrackerIcon', t, ''));
export const screenshotImages = new ImageCache((p) => bridge.answer('ReadScreenshotImage', p));

/** A tracker's name with its site icon once that is known; nothing is shown for a missing icon. */
export function TrackerName({ tracker }: { tracker: string }) {
  const [icon, setIcon] = useState<string | null | undefined>(() => trackerIcons.peek(tracker));
  useEffect(() => {
    let live = true;
    if (icon === undefined) void trackerIcons.get(tracker).then((u) => live && setIcon(u));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tracker]);
  return (
    <span class="tracker">
      {icon ? <img class="tracker-icon" src={icon} alt="" width={16} height={16} /> : <span class="tracker-icon" aria-hidden="true" />}
      {tracker}
    </span>
  );
}

/** Opens a web link in the user's browser through the shell, or a new tab when it cannot. */
export async function openExternal(url: string) {
  const a = await bridge.answer('OpenExternalURL', url);
  if (a.error) window.open(url, '_blank', 'noopener,noreferrer');
}

export function ExternalLink({ href, children, testid }: { href: string; children?: ComponentChildren; testid?: string }) {
  if (!/^https?:\/\//i.test(href)) return <span data-testid={testid}>{children ?? href}</span>;
  return (
    <a
      href={href}
      data-testid={testid}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(e) => {
        e.preventDefault();
        void openExternal(href);
      }}
    >
      {children ?? href}
    </a>
  );
}

/** Remote image addresses of a release mapped to the local files they were uploaded from. */
export type LocalImages = ReadonlyMap<string, string>;

/** A remote picture shown from its local copy; the link stays until (or unless) the copy loads. */
function LocalPicture({ href, local, alt, width, link }: { href: string; local: string; alt: string; width?: string; link: ComponentChildren }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void screenshotImages.get(local).then((a) => live && setUrl(a.url));
    return () => {
      live = false;
    };
  }, [local]);
  if (!url) return <>{link}</>;
  return <img class="remote-image" src={url} alt={alt} width={width} data-src={href} title={href} />;
}

function toVNode(n: SafeNode, key: number, images?: LocalImages): ComponentChildren {
  if (typeof n === 'string') return n;
  const kids = n.children.map((c, i) => toVNode(c, i, images));
  const local = n.attrs.class === 'remote-image' ? images?.get(n.attrs.href ?? '') : undefined;
  if (local) {
    const href = n.attrs.href;
    const link = h('a', { ...n.attrs, target: '_blank', rel: 'noopener noreferrer', onClick: (e: Event) => (e.preventDefault(), void openExternal(href)) }, kids);
    return h(LocalPicture, { key, href, local, alt: n.children.filter((c) => typeof c === 'string').join(''), width: n.attrs['data-width'], link });
  }
  if (n.tag === 'a' && n.attrs.href) {
    const href = n.attrs.href;
    return h('a', { key, ...n.attrs, target: '_blank', rel: 'noopener noreferrer', onClick: (e: Event) => (e.preventDefault(), void openExternal(href)) }, kids);
  }
  return h(n.tag, { key, ...n.attrs }, kids.length > 0 ? kids : undefined);
}

/** Shows description HTML through the allowlist; never through innerHTML. */
export function SafeHtml({ html, label, testid, images }: { html: string; label: string; testid?: string; images?: LocalImages }) {
  const nodes = useMemo(() => sanitizeHtml(html), [html]);
  return (
    <div class="rendered" role="document" aria-label={label} data-testid={testid} tabIndex={0}>
      {nodes.length === 0 ? <p class="muted">(empty)</p> : nodes.map((n, i) => toVNode(n, i, images))}
    </div>
  );
}

/** A local screenshot loaded on demand through the bounded image cache. */
export function Thumb({ path, alt, onOpen }: { path: string; alt: string; onOpen?: (url: string) => void }) {
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setUrl(null);
    setError(null);
    void screenshotImages.get(path).then((a) => {
      if (!live) return;
      setUrl(a.url);
      setError(a.error);
    });
    return () => {
      live = false;
    };
  }, [path]);
  if (error) return <span class="thumb bad" title={error}>no preview</span>;
  if (!url) return <span class="thumb muted">…</span>;
  return onOpen ? (
    <button type="button" class="thumb" onClick={() => onOpen(url)} title="Show large">
      <img src={url} alt={alt} loading="lazy" />
    </button>
  ) : (
    <img class="thumb" src={url} alt={alt} loading="lazy" />
  );
}

/** A large image over the page; Escape or a click closes it. */
export function Lightbox({ url, alt, onClose }: { url: string; alt: string; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <div class="lightbox" role="dialog" aria-label={alt} tabIndex={-1} ref={ref} onClick={onClose} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <img src={url} alt={alt} />
    </div>
  );
}

/** The large view of a thumbnail: `show` opens it; `view` goes where it is rendered. */
export function useLightbox(): { show: (url: string, alt: string) => void; view: ComponentChildren } {
  const [large, setLarge] = useState<{ url: string; alt: string } | null>(null);
  return {
    show: (url, alt) => setLarge({ url, alt }),
    view: large && <Lightbox url={large.url} alt={large.alt} onClose={() => setLarge(null)} />,
  };
}

/**
 * One bar per tracker (hashing, upload, client injection), in a table whose rows keep their
 * place as updates arrive.
 */
export function TrackerBars({ rows }: { rows: TrackerProgress[] }) {
  if (rows.length === 0) return null;
  return (
    <table class="list bars">
      <tbody>
        {rows.map((p) => {
          const state = stateOfProgress(p.status);
          // A finished task is whole, whatever its last update counted.
          const percent = state === 'done' ? 100 : p.percent;
          return (
          <tr key={p.tracker} class="bar-row" data-testid="tracker-progress" data-tracker={p.tracker} data-state={state}>
            <th>{p.tracker ? <TrackerName tracker={p.tracker} /> : 'torrent'}</th>
            <td class="bar">
              <progress max={100} value={percent} aria-label={`progress ${p.tracker || 'torrent'}`} />
            </td>
            <td class="num">{state === 'failed' ? '' : `${percent}%`}</td>
            <td>
              {taskLine(p.task, p.message, state).map((part, i) => (i === 0 ? part : <span key={i} class="muted"> {part}</span>))}
              {/* The hashing message may carry the pieces and the rate already: said once. */}
              {p.totalPieces > 0 && !/pieces/i.test(p.message) && <span class="muted"> · {p.completedPieces}/{p.totalPieces} pieces</span>}
              {p.hashRateMiB > 0 && !/MiB\/s/i.test(p.message) && <span class="muted"> · {p.hashRateMiB.toFixed(1)} MiB/s</span>}
            </td>
          </tr>
          );
        })}
      </tbody>
    </table>
  );
}

const TASK_NAMES: Record<string, string> = {
  hash: 'hashing',
  hashing: 'hashing',
  torrent: 'making the torrent',
  upload: 'uploading',
  tracker_upload: 'uploading to the tracker',
  client_injection: 'handing to the torrent client',
};

/** A progress task as words ("client_injection" → "handing to the torrent client"). */
export function taskName(task: string): string {
  const t = task.trim().toLowerCase();
  return TASK_NAMES[t] ?? t.replace(/_/g, ' ');
}

// What a task's own messages name when they say the task already ("Torrent ready").
const TASK_NOUNS: Record<string, RegExp> = {
  hash: /\bhash/i,
  hashing: /\bhash/i,
  torrent: /\btorrent/i,
  upload: /\bupload/i,
  tracker_upload: /\bupload/i,
  client_injection: /\b(client|inject)/i,
};

/**
 * A bar's task and message as the parts of one line: the task's name, then the message when it
 * adds to it. A finished task's message, or one that names the task itself, stands alone.
 */
export function taskLine(task: string, message: string, state: StepState): string[] {
  const name = taskName(task);
  const m = message.trim();
  if (!m || m.toLowerCase() === name.toLowerCase()) return [name];
  if (state === 'done' || TASK_NOUNS[task.trim().toLowerCase()]?.test(m)) return [m];
  return [name, m];
}
