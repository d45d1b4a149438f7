import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge, type BridgeAnswer, type ShellMode } from '../bridge/bridge';
import { FolderBrowser } from '../components/FolderBrowser';
import { settingsAnswered } from '../bridge/settings-applied';
import { importNoticeLines, importQuestion } from '../words/settings-files';
import type { ImportResult } from '../bridge/types';
import { BusyButton, ErrorText, Section, TechDetails } from '../components/components';
import { collapseErrorChain } from '../words/errors';
import { useOnMount } from '../components/hooks';
import { clientLoginAnswer, settingMark } from '../words/plain';
import {
  entryTemplate,
  fieldOrder,
  hideSecrets,
  restoreSecrets,
  fieldHelp,
  fieldLabel,
  isEncryptedValue,
  isSecretSetting,
  maskedText,
  parseFieldInput,
  pathKey,
  sectionLabel,
  setIn,
  settingOfHash,
  settingOfKey,
  settingOfMessage,
  settingTestId,
  takeStoredValues,
  type Doc,
  type SettingPath,
} from '../words/settings-form';
import { isImageHostSetting, settingText } from '../words/settings-labels';

interface Props {
  mode: ShellMode;
  /** Why the core is disabled, when it is: the field it names is marked. */
  coreReason: string | null;
  /** Bumped when the user asks to be taken to that field. */
  focusN: number;
  onSaved: () => void;
}

// The name the export offers, as the window's dialog does.
const EXPORT_FILE_NAME = 'config-export.yaml';

/** The set of open folds with one key flipped. */
function toggled(open: Set<string>, key: string): Set<string> {
  const next = new Set(open);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

function isObject(v: unknown): v is Doc {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

// The safe answer of a question takes the focus as the question shows (one function: called once).
const focusOnShow = (el: HTMLElement | null) => el?.focus();

/** Every settings section as a form with labels and help; errors are shown at the field they concern. */
export function SettingsScreen({ mode, coreReason, focusN, onSaved }: Props) {
  const [doc, setDoc] = useState<Doc | null>(null);
  const [open, setOpen] = useState<Set<string>>(new Set());
  // Typed texts that are not valid values yet, by path key; save waits until they are.
  const [drafts, setDrafts] = useState<Record<string, { text: string; error: string }>>({});
  // Sections edited as JSON, with their text.
  const [raw, setRaw] = useState<Record<string, string>>({});
  // The section as it was when its JSON editor opened: the source of the hidden secrets.
  const [rawBase, setRawBase] = useState<Record<string, unknown>>({});
  const [saveError, setSaveError] = useState<{ message: string; path: SettingPath | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // What each torrent client answered a login with the saved settings: a wrong password is
  // found here, not at the last step of an upload.
  const [clientCheck, setClientCheck] = useState<{ checking: boolean; answers: Array<{ client: string; ok: boolean; message: string }>; error: string | null } | null>(null);
  const [dirty, setDirty] = useState(false);
  const [focusPath, setFocusPath] = useState<SettingPath | null>(null);
  // While the settings are read (decrypting them takes a moment) nothing on the screen acts.
  const [loading, setLoading] = useState(true);
  // The in-app chooser of Import… and Export… in browser mode, and a question waiting for a yes.
  const [chooser, setChooser] = useState<'import' | 'export' | null>(null);
  const [ask, setAsk] = useState<{ text: string; yes: string; from: 'import' | 'export'; go: () => Promise<void> } | null>(null);
  // The file read or written now, after a chooser or a question: its button is busy meanwhile,
  // and the focus goes back to it when they close.
  const [filing, setFiling] = useState<'import' | 'export' | null>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  const exportButton = useRef<HTMLButtonElement>(null);
  // A notice of an earlier success ("Exported to …") does not stand beside a later failure.
  useEffect(() => {
    if (error || saveError) setNotice(null);
  }, [error, saveError]);

  async function load(method: 'GetConfig' | 'GetDefaultConfig' = 'GetConfig') {
    setLoading(true);
    const a = await bridge.answer(method);
    setLoading(false);
    setError(a.error ?? null);
    setSaveError(null);
    setDrafts({});
    setRaw({});
    if (a.result) {
      try {
        setDoc(JSON.parse(a.result));
        setDirty(method !== 'GetConfig');
      } catch (err) {
        setError(`settings are not JSON: ${String(err)}`);
      }
    }
  }

  useOnMount(load);
  // A tracker's refreshed token stored by the program: the screen's copy takes it.
  useEffect(
    () =>
      bridge.on('settings:tracker-stored', async (p) => {
        const a = await bridge.answer('GetConfig');
        if (!a.result) return;
        try {
          const fresh = JSON.parse(a.result) as Doc;
          setDoc((d) => (d ? takeStoredValues(d, fresh, (p as { paths?: unknown } | null)?.paths) : d));
        } catch {
          // a copy that does not read leaves the screen as it is
        }
      }),
    [],
  );
  const [imageHosts, setImageHosts] = useState<string[]>([]);
  // The fields the program stores sealed: each is shown as a secret, whatever its name.
  // Until the list is in, no field is drawn: a field drawn plain and then again as a secret would
  // lose the focus and the text typed into it.
  const [sealed, setSealed] = useState<string[] | null>(null);
  useOnMount(() => bridge.answer('ListSealedSettingFields').then((a) => setSealed(a.result ?? [])));
  const busy = loading || sealed === null;
  useOnMount(() => bridge.answer('GetImageHostPolicyMetadata').then((a) => setImageHosts([...new Set(a.result?.UploadHosts ?? [])].sort())));

  // The path the core's complaint names, marked as long as the core stays disabled.
  const reasonPath = doc && coreReason ? settingOfMessage(doc, coreReason) : null;
  const marked = settingMark(saveError ?? (coreReason && reasonPath ? { message: coreReason, path: reasonPath } : null), doc);

  function reveal(path: SettingPath) {
    setOpen((cur) => {
      const next = new Set(cur);
      for (let i = 1; i <= path.length; i++) next.add(pathKey(path.slice(0, i)));
      return next;
    });
    setFocusPath(path);
  }

  useEffect(() => {
    if (focusN > 0 && reasonPath) reveal(reasonPath);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusN, doc !== null]);

  // A link from another screen ("#/settings/torrent_clients") opens the setting it names.
  useEffect(() => {
    if (!doc) return;
    const go = () => {
      const path = settingOfKey(doc, settingOfHash(location.hash));
      if (path) reveal(path);
    };
    go();
    window.addEventListener('hashchange', go);
    return () => window.removeEventListener('hashchange', go);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc !== null]);

  useEffect(() => {
    if (!focusPath || busy) return;
    const el =
      document.querySelector<HTMLElement>(`[data-testid="${settingTestId(focusPath)}"]`) ??
      document.querySelector<HTMLElement>(`[data-testid="settings-entry-${focusPath.join('-')}"] summary`) ??
      (focusPath.length === 1 ? document.querySelector<HTMLElement>(`[data-testid="settings-section-${focusPath[0]}"] summary`) : null);
    el?.scrollIntoView({ block: 'center' });
    el?.focus();
    setFocusPath(null);
  }, [focusPath, open, busy]);

  function change(path: SettingPath, value: unknown) {
    setDoc((d) => (d ? setIn(d, path, value) : d));
    setDirty(true);
    setNotice(null);
    setClientCheck(null);
  }

  function typed(path: SettingPath, previous: unknown, text: string) {
    const k = pathKey(path);
    const parsed = parseFieldInput(previous, text);
    if ('error' in parsed) {
      setDrafts((cur) => ({ ...cur, [k]: { text, error: parsed.error } }));
      setDirty(true);
      return;
    }
    setDrafts((cur) => {
      if (!(k in cur)) return cur;
      const next = { ...cur };
      delete next[k];
      return next;
    });
    change(path, parsed.value);
  }

  function typedRaw(section: string, text: string) {
    setRaw((cur) => ({ ...cur, [section]: text }));
    try {
      // Secrets are hidden in the text; the ones left hidden keep the value they had.
      change([section], restoreSecrets(JSON.parse(text), rawBase[section]));
      setDrafts((cur) => {
        const next = { ...cur };
        delete next[section];
        return next;
      });
    } catch (err) {
      setDrafts((cur) => ({ ...cur, [section]: { text, error: err instanceof Error ? err.message : String(err) } }));
      setDirty(true);
    }
  }

  const pending = Object.keys(drafts);

  async function save() {
    if (!doc) return;
    setNotice(null);
    if (pending.length > 0) {
      reveal(pending[0].split('.'));
      return;
    }
    setLoading(true);
    const a = await bridge.answer('SaveConfig', JSON.stringify(doc));
    setLoading(false);
    if (a.error) {
      const path = settingOfMessage(doc, a.error);
      setSaveError({ message: a.error, path });
      if (path) reveal(path);
      return;
    }
    setSaveError(null);
    setDirty(false);
    // What the save changed of what was typed (a password taken out of an address) is said with it.
    const notes = (a.result as { notes?: unknown } | undefined)?.notes;
    const saved = ['Settings saved.', ...(Array.isArray(notes) ? notes.filter((n): n is string => typeof n === 'string') : [])].join('\n');
    // The release screen learns from the answer what to run again; the event may never come.
    settingsAnswered(a.result);
    onSaved();
    // The save is done: nothing waits while the clients answer.
    void checkClientLogins();
    // The screen shows what was stored (an address without the password taken out of it), in its
    // fields and its raw views, before it reads saved: a screen that says saved never shows a
    // password as it was typed. Save stays busy for that one read, so the focus goes to the notice.
    const g = await bridge.answer('GetConfig');
    try {
      if (g.result) {
        setDoc(JSON.parse(g.result));
        setRaw({});
        setDrafts({});
      }
    } catch {
      // the stored copy stays as it was shown
    }
    setNotice(saved);
  }

  async function checkClientLogins() {
    setClientCheck({ checking: true, answers: [], error: null });
    const c = await bridge.answer('CheckTorrentClientLogins');
    setClientCheck({ checking: false, answers: c.result ?? [], error: c.error ?? null });
  }

  // The window has native dialogs; in browser mode the program's own chooser stands in.
  const native = mode === 'window';

  async function importConfig() {
    if (!native) {
      setChooser('import');
      return;
    }
    await importAnswered(await bridge.answer('ImportConfig'));
  }

  async function importAnswered(a: BridgeAnswer<ImportResult>) {
    setError(a.error ?? null);
    const r = a.result;
    if (!r) return;
    // An import that would clear clients or keys waits for a yes, naming them.
    if (r.confirm) {
      setAsk({ text: importQuestion(r), yes: 'Import and clear them', from: 'import', go: () => importFile(r.confirm ?? '', true) });
      return;
    }
    if (r.message) {
      setNotice(importNoticeLines(r).join('\n'));
      settingsAnswered(r.applied);
      await load();
      onSaved();
    }
  }

  // While a file is read or written the screen acts on nothing else, and the notice of an earlier
  // export does not stand for this one: a late answer would otherwise wipe a newer one's outcome.
  async function importFile(path: string, confirmed: boolean) {
    setChooser(null);
    setAsk(null);
    setNotice(null);
    setLoading(true);
    setFiling('import');
    const a = await bridge.answer('ImportConfigFile', path, confirmed);
    setLoading(false);
    await importAnswered(a);
    setFiling(null);
  }

  async function exportConfig() {
    if (!native) {
      setChooser('export');
      return;
    }
    const a = await bridge.answer('ExportConfig');
    setError(a.error ?? null);
    if (a.result) setNotice(`Exported to ${a.result}`);
  }

  async function exportTo(folder: string, name: string, replace: boolean) {
    setChooser(null);
    setAsk(null);
    setNotice(null);
    setLoading(true);
    setFiling('export');
    const a = await bridge.answer('ExportConfigTo', folder, name, replace);
    setLoading(false);
    setFiling(null);
    setError(a.error ?? null);
    if (a.result?.replaces) {
      setAsk({ text: `${a.result.replaces} exists already.`, yes: 'Replace it', from: 'export', go: () => exportTo(folder, name, true) });
      return;
    }
    if (a.result?.path) setNotice(`Exported to ${a.result.path}`);
  }

  // The question leaves with its answer: the focus goes back to the button it came from.
  const askedBy = (from: 'import' | 'export') => (from === 'import' ? importButton : exportButton).current?.focus();

  const unplaced = saveError && !saveError.path ? saveError.message : null;
  const ctx: FieldCtx = { imageHosts, sealed: sealed ?? [], drafts, marked, typed, change };
  return (
    <Section
      title="Settings"
      results
      actions={
        // Each is busy, not disabled, while its own call is answered, so that it keeps the focus;
        // a Save that leaves nothing to save hands it to the notice that says it was saved.
        <>
          <BusyButton class="primary" testid="settings-save" busy={false} onClick={save} disabled={!dirty || busy} accessKey="s">
            Save
          </BusyButton>
          <BusyButton testid="settings-revert" busy={false} onClick={() => load()} disabled={busy}>
            Revert
          </BusyButton>
          <BusyButton testid="settings-defaults" busy={false} onClick={() => load('GetDefaultConfig')} disabled={busy}>
            Load defaults
          </BusyButton>
          <BusyButton testid="settings-import" buttonRef={importButton} busy={filing === 'import'} onClick={importConfig} disabled={busy}>
            Import…
          </BusyButton>
          <BusyButton testid="settings-export" buttonRef={exportButton} busy={filing === 'export'} onClick={exportConfig} disabled={busy}>
            Export…
          </BusyButton>
        </>
      }
    >
      <p class="hint">Secrets are hidden; “stored encrypted” values stay as they are unless you type a new one. Changes apply when saved.</p>
      {chooser === 'import' && <FolderBrowser start="" mode="config" label="Choose a settings file to import" pickFolders={false} onPick={(p) => void importFile(p, false)} onCancel={() => setChooser(null)} />}
      {chooser === 'export' && (
        <FolderBrowser
          start=""
          mode="config"
          label="Choose where to export the settings"
          save={{ name: EXPORT_FILE_NAME, onSave: (folder, name) => void exportTo(folder, name, false) }}
          onPick={() => undefined}
          onCancel={() => setChooser(null)}
        />
      )}
      {ask && (
        <div class="notice warn" role="alertdialog" aria-label="Confirm" data-testid="settings-confirm">
          <p>{ask.text}</p>
          <button type="button" class="danger" data-testid="settings-confirm-yes" onClick={() => { askedBy(ask.from); void ask.go(); }}>
            {ask.yes}
          </button>{' '}
          <button type="button" class="primary" data-testid="settings-confirm-no" ref={focusOnShow} onClick={() => { askedBy(ask.from); setAsk(null); }}>
            Cancel
          </button>
        </div>
      )}
      {notice && (
        <p class="notice ok" data-testid="settings-notice" role="status" tabIndex={-1} data-step-result="">
          {notice}
        </p>
      )}
      {busy && (
        <p class="muted" role="status" aria-busy="true" data-testid="settings-loading">
          {doc ? 'Working…' : 'Loading the settings…'}
        </p>
      )}
      {clientCheck && (
        <div role="status" data-testid="settings-client-check">
          {clientCheck.checking && <p class="muted">Logging in to the torrent client…</p>}
          {clientCheck.error && <p class="warn">The torrent client’s login could not be checked: {collapseErrorChain(clientCheck.error).headline}</p>}
          {clientCheck.answers.length > 0 && (
            <ul>
              {clientCheck.answers.map((a) => {
                const said = clientLoginAnswer(a.message);
                return (
                  <li key={a.client} class={a.ok ? 'ok' : 'bad'} data-ok={a.ok}>
                    {a.client}: {said.headline}
                    <TechDetails details={said.details} />
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
      {pending.length > 0 && <p class="error">Fix the marked values before saving ({pending.length}).</p>}
      <ErrorText error={error ?? unplaced} testid="settings-error" />
      {doc &&
        sealed &&
        Object.keys(doc).map((section) => {
          const { label, help } = sectionLabel(section);
          const key = section;
          const bad = (marked?.path?.[0] === section) || pending.some((p) => p === section || p.startsWith(`${section}.`));
          const isRaw = section in raw;
          return (
            <details key={section} data-testid={`settings-section-${section}`} open={open.has(key)} class={bad ? 'invalid' : ''}>
              <summary
                onClick={(e) => {
                  e.preventDefault();
                  setOpen((cur) => toggled(cur, key));
                }}
              >
                {label} <span class="muted mono">{section}</span>
              </summary>
              {open.has(key) && (
                <>
                  <div class="row">
                    {help && <p class="section-help grow">{help}</p>}
                    <button
                      type="button"
                      data-testid={`settings-raw-${section}`}
                      onClick={() => {
                        if (isRaw) {
                          setRaw((cur) => {
                            const next = { ...cur };
                            delete next[section];
                            return next;
                          });
                          return;
                        }
                        setRawBase((b) => ({ ...b, [section]: doc[section] }));
                        setRaw((cur) => ({ ...cur, [section]: JSON.stringify(hideSecrets(doc[section], [section], sealed ?? []), null, 2) }));
                      }}
                      disabled={isRaw && section in drafts}
                    >
                      {isRaw ? 'Back to the form' : 'Edit as JSON'}
                    </button>
                  </div>
                  {isRaw ? (
                    <>
                      <textarea
                        aria-label={`settings section ${section}`}
                        aria-invalid={section in drafts}
                        spellcheck={false}
                        rows={Math.min(30, raw[section].split('\n').length + 1)}
                        value={raw[section]}
                        onInput={(e) => typedRaw(section, e.currentTarget.value)}
                      />
                      {drafts[section] && <p class="error">{drafts[section].error}</p>}
                    </>
                  ) : (
                    <Fields value={doc[section]} path={[section]} ctx={ctx} open={open} setOpen={setOpen} />
                  )}
                  {marked?.path && marked.path.length === 1 && marked.path[0] === section && (
                    <p class="error" data-testid="setting-invalid">
                      {marked.message}
                    </p>
                  )}
                </>
              )}
            </details>
          );
        })}
    </Section>
  );
}

interface FieldCtx {
  /** The image hosts the program knows, for the host fields. */
  imageHosts: string[];
  /** The program's list of sealed fields. */
  sealed: string[];
  drafts: Record<string, { text: string; error: string }>;
  marked: { message: string; details: string; path: SettingPath | null } | null;
  typed: (path: SettingPath, previous: unknown, text: string) => void;
  change: (path: SettingPath, value: unknown) => void;
}

/** The members of one object: plain values as fields, nested objects (tracker and client entries) folded. */
function Fields({ value, path, ctx, open, setOpen }: { value: unknown; path: SettingPath; ctx: FieldCtx; open: Set<string>; setOpen: (f: (s: Set<string>) => Set<string>) => void }) {
  if (!isObject(value)) return <Field path={path} value={value} ctx={ctx} />;
  const { plain, nested } = fieldOrder(path, value);
  const template = entryTemplate(path) ?? {};
  return (
    <>
      {plain.map(({ key: k, absent }) =>
        absent ? <Field key={k} path={[...path, k]} value={template[k]} absent ctx={ctx} /> : <Field key={k} path={[...path, k]} value={value[k]} ctx={ctx} />,
      )}
      {nested.map((k) => {
        const p = [...path, k];
        const key = pathKey(p);
        const isOpen = open.has(key);
        const bad = ctx.marked?.path && pathKey(ctx.marked.path).startsWith(key) && ctx.marked.path.length > p.length - 1;
        const entryBad = bad && ctx.marked?.path && pathKey(ctx.marked.path) === key;
        return (
          <details key={k} data-testid={`settings-entry-${p.join('-')}`} open={isOpen} class={bad ? 'invalid' : ''}>
            <summary
              onClick={(e) => {
                e.preventDefault();
                setOpen((cur) => toggled(cur, key));
              }}
            >
              {k === 'Trackers' && path.length === 1 ? 'Tracker accounts' : k}
            </summary>
            {isOpen && <Fields value={value[k]} path={p} ctx={ctx} open={open} setOpen={setOpen} />}
            {entryBad && (
              <p class="error" data-testid="setting-invalid">
                {ctx.marked?.message}
              </p>
            )}
          </details>
        );
      })}
    </>
  );
}

/** One setting; an `absent` one is offered from the entry's template and is not in the document until typed. */
function Field({ path, value, ctx, absent = false }: { path: SettingPath; value: unknown; ctx: FieldCtx; absent?: boolean }) {
  const key = path[path.length - 1];
  const k = pathKey(path);
  const id = settingTestId(path);
  const draft = ctx.drafts[k];
  const marked = ctx.marked?.path && pathKey(ctx.marked.path) === k ? ctx.marked.message : null;
  const problem = draft?.error ?? marked;
  const written = settingText(path);
  const label = written?.label ?? fieldLabel(key);
  const help = written?.help ?? fieldHelp(key, path[0]);
  const helpId = `${id}-help`;
  let control;
  if (typeof value === 'boolean') {
    control = (
      <label>
        <input type="checkbox" id={id} data-testid={id} checked={value} aria-describedby={help ? helpId : undefined} onChange={(e) => ctx.change(path, e.currentTarget.checked)} />
        {value ? 'on' : 'off'}
      </label>
    );
  } else if (Array.isArray(value)) {
    control = (
      <textarea
        id={id}
        data-testid={id}
        rows={Math.max(2, Math.min(8, value.length + 1))}
        spellcheck={false}
        aria-invalid={!!problem}
        aria-describedby={help ? helpId : undefined}
        value={draft?.text ?? value.map(String).join('\n')}
        onInput={(e) => ctx.typed(path, value, e.currentTarget.value)}
      />
    );
  } else if (isImageHostSetting(path) && (typeof value === 'string' || value === null || value === undefined) && ctx.imageHosts.length > 0) {
    // A host is one of the known hosts, not free text; a stored name the program does not know stays choosable.
    const current = typeof value === 'string' ? value : '';
    const known = ctx.imageHosts.some((h) => h.toLowerCase() === current.toLowerCase());
    control = (
      <select id={id} data-testid={id} aria-invalid={!!problem} aria-describedby={help ? helpId : undefined} value={current} onChange={(e) => ctx.change(path, e.currentTarget.value)}>
        <option value="">none</option>
        {!known && current && <option value={current}>{current} (not a known host)</option>}
        {ctx.imageHosts.map((h) => (
          <option key={h} value={h}>
            {h}
          </option>
        ))}
      </select>
    );
  } else if (isSecretSetting(path, ctx.sealed) && (typeof value === 'string' || value === null)) {
    control = <SecretInput id={id} value={value ?? ''} invalid={!!problem} describedBy={help ? helpId : undefined} onChange={(v) => ctx.change(path, v)} />;
  } else {
    control = (
      <input
        id={id}
        data-testid={id}
        inputMode={typeof value === 'number' ? 'decimal' : undefined}
        aria-invalid={!!problem}
        aria-describedby={help ? helpId : undefined}
        placeholder={absent ? 'not set' : undefined}
        value={draft?.text ?? (absent || value === null || value === undefined ? '' : String(value))}
        onInput={(e) => ctx.typed(path, value, e.currentTarget.value)}
      />
    );
  }
  return (
    <div class={`settings-field${problem ? ' invalid' : ''}`}>
      <label class="field-label" for={id}>
        {label}
        <span class="key">{key}</span>
      </label>
      <div class="control">
        {control}
        {help && (
          <span class="hint" id={helpId}>
            {Array.isArray(value) ? `${help} One a line.` : help}
          </span>
        )}
        {!help && Array.isArray(value) && <span class="hint">One a line.</span>}
        {problem && (
          <span class="error" data-testid="setting-invalid" role="alert">
            {problem}
            {!draft?.error && marked && <TechDetails details={ctx.marked?.details ?? ''} />}
          </span>
        )}
      </div>
    </div>
  );
}

/** A secret shown as dots, or as a note for an encrypted one; typing replaces it. */
function SecretInput({ id, value, invalid, describedBy, onChange }: { id: string; value: string; invalid: boolean; describedBy?: string; onChange: (v: string) => void }) {
  const [shown, setShown] = useState(false);
  const encrypted = isEncryptedValue(value);
  return (
    <div class="secret">
      <input
        id={id}
        data-testid={id}
        type={shown ? 'text' : 'password'}
        autocomplete="new-password"
        spellcheck={false}
        aria-invalid={invalid}
        aria-describedby={describedBy}
        placeholder={encrypted ? 'stored encrypted — type to replace' : 'not set'}
        value={encrypted ? '' : value}
        onInput={(e) => onChange(e.currentTarget.value)}
      />
      <button type="button" data-testid="secret-reveal" aria-pressed={shown} aria-label={shown ? 'Hide the value' : 'Show the value'} onClick={() => setShown(!shown)} disabled={encrypted}>
        {shown ? 'Hide' : 'Show'}
      </button>
      {value !== '' && (
        <span class="hint" aria-hidden="true">
          {maskedText(value)}
        </span>
      )}
    </div>
  );
}
