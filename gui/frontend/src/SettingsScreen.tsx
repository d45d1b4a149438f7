import { useState } from 'preact/hooks';
import { bridge, type ShellMode } from './bridge';
import { ErrorText, Section } from './components';
import { joinSections, sectionOfError, splitSections } from './format';
import { useOnMount } from './hooks';

type Sections = Array<{ name: string; text: string }>;

/** Every settings section as an editable block; save errors are shown beside their section. */
export function SettingsScreen({ mode }: { mode: ShellMode }) {
  const [sections, setSections] = useState<Sections>([]);
  const [open, setOpen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [errorSection, setErrorSection] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);

  async function load(method: 'GetConfig' | 'GetDefaultConfig' = 'GetConfig') {
    const a = await bridge.answer(method);
    setError(a.error ?? null);
    setErrorSection(null);
    if (a.result) {
      try {
        setSections(splitSections(JSON.parse(a.result)));
        setDirty(method !== 'GetConfig');
      } catch (err) {
        setError(`settings are not JSON: ${String(err)}`);
      }
    }
  }

  useOnMount(load);

  async function save() {
    setNotice(null);
    const joined = joinSections(sections);
    if ('badSection' in joined) {
      setError(`${joined.badSection}: ${joined.error}`);
      setErrorSection(joined.badSection);
      setOpen(joined.badSection);
      return;
    }
    const a = await bridge.answer('SaveConfig', JSON.stringify(joined.doc));
    if (a.error) {
      setError(a.error);
      const s = sectionOfError(a.error, sections.map((x) => x.name));
      setErrorSection(s);
      if (s) setOpen(s);
      return;
    }
    setError(null);
    setErrorSection(null);
    setDirty(false);
    setNotice('Settings saved.');
  }

  async function importConfig() {
    const a = await bridge.answer('ImportConfig');
    setError(a.error ?? null);
    if (a.result?.message) {
      setNotice([a.result.message, ...(a.result.warnings ?? [])].join('\n'));
      await load();
    }
  }

  async function exportConfig() {
    const a = await bridge.answer('ExportConfig');
    setError(a.error ?? null);
    if (a.result) setNotice(`Exported to ${a.result}`);
  }

  const native = mode === 'window';
  return (
    <Section
      title="Settings"
      actions={
        <>
          <button type="button" onClick={save} disabled={!dirty} accessKey="s">
            Save
          </button>
          <button type="button" onClick={() => load()}>
            Revert
          </button>
          <button type="button" onClick={() => load('GetDefaultConfig')}>
            Load defaults
          </button>
          <button type="button" onClick={importConfig} disabled={!native} title={native ? '' : 'needs the desktop window'}>
            Import…
          </button>
          <button type="button" onClick={exportConfig} disabled={!native} title={native ? '' : 'needs the desktop window'}>
            Export…
          </button>
        </>
      }
    >
      {notice && <p class="notice">{notice}</p>}
      {error && !errorSection && <ErrorText error={error} />}
      {sections.map((s, i) => (
        <details key={s.name} open={open === s.name} class={errorSection === s.name ? 'invalid' : ''}>
          <summary onClick={(e) => { e.preventDefault(); setOpen(open === s.name ? null : s.name); }}>{s.name}</summary>
          {errorSection === s.name && <ErrorText error={error} />}
          <textarea
            aria-label={`settings section ${s.name}`}
            spellcheck={false}
            rows={Math.min(30, s.text.split('\n').length + 1)}
            value={s.text}
            onInput={(e) => {
              const next = sections.slice();
              next[i] = { name: s.name, text: e.currentTarget.value };
              setSections(next);
              setDirty(true);
            }}
          />
        </details>
      ))}
    </Section>
  );
}
