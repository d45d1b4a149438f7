import { useCallback, useEffect, useState } from 'preact/hooks';
import { bridge, type ShellMode } from './bridge/bridge';
import { downWords, useProgramReach } from './bridge/bridge-health';
import { AboutScreen } from './about/AboutScreen';
import { AccountsScreen } from './accounts/AccountsScreen';
import { HistoryScreen } from './history/HistoryScreen';
import { useEvent, useProgramUp } from './components/hooks';
import { LogScreen } from './log/LogScreen';
import { ReleaseScreen, type OpenRequest } from './release/ReleaseScreen';
import { TechDetails } from './components/components';
import { onSettingsApplied } from './bridge/settings-applied';
import type { Readiness } from './bridge/types';
import { coreReasonText, coreStateOf, type CoreState } from './words/settings-form';
import { SettingsScreen } from './settings/SettingsScreen';

const SCREENS = [
  { id: 'release', label: 'Release' },
  { id: 'settings', label: 'Settings' },
  { id: 'accounts', label: 'Accounts' },
  { id: 'log', label: 'Log' },
  { id: 'history', label: 'History' },
  { id: 'about', label: 'About' },
] as const;
type ScreenId = (typeof SCREENS)[number]['id'];

// Events the shell sends on its own (see the platform layer).
const FILE_DROP_EVENT = 'files:dropped';
const OPEN_URL_EVENT = 'shell:open-url';

/** The screen an Alt+digit key stands for (0-based), or null for any other key. */
export function screenKeyIndex(e: Pick<KeyboardEvent, 'altKey' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'code'>): number | null {
  if (!e.altKey || e.shiftKey || e.ctrlKey || e.metaKey) return null;
  const m = /^Digit([1-9])$/.exec(e.code);
  return m ? Number(m[1]) - 1 : null;
}

function screenFromHash(): ScreenId {
  const h = location.hash.replace(/^#\/?/, '').split('/')[0];
  return (SCREENS.find((s) => s.id === h)?.id ?? 'release') as ScreenId;
}

export function App() {
  const [screen, setScreen] = useState<ScreenId>(screenFromHash());
  const [mode, setMode] = useState<ShellMode>('unknown');
  const [core, setCore] = useState<CoreState>({ ready: true, reason: '' });
  // Bumped by the banner: the settings screen then opens the field the reason names.
  const [fixRequest, setFixRequest] = useState(0);
  // Bumped by each save of the settings: the release screen reads them again then.
  const [settingsSaved, setSettingsSaved] = useState(0);
  // How many torrent clients an upload's torrent can go to; null until the program said.
  const [clients, setClients] = useState<number | null>(null);
  const up = useProgramUp();
  const down = downWords(useProgramReach());
  const takeReadiness = useCallback((r: Readiness | undefined) => {
    if (!r) return;
    setCore(coreStateOf(r.core));
    setClients(r.torrentClients);
  }, []);
  const probeCore = useCallback(async () => {
    const a = await bridge.answer('GetReadiness');
    if (a.result) takeReadiness(a.result);
    else setCore(coreStateOf(a.error));
  }, [takeReadiness]);
  // Every save and import, of this page or another, says how ready the settings leave the program.
  useEffect(() => onSettingsApplied((applied) => takeReadiness(applied.readiness)), [takeReadiness]);
  // Each request opens its path, also the one already open (a second drop reloads it).
  const [openRequest, setOpenRequest] = useState<OpenRequest | null>(null);
  const openRelease = (path: string) => {
    setOpenRequest((cur) => ({ path, n: (cur?.n ?? 0) + 1 }));
    location.hash = '#/release';
  };

  useEffect(() => {
    void bridge.mode().then(setMode);
    void probeCore();
    const onHash = () => setScreen(screenFromHash());
    window.addEventListener('hashchange', onHash);
    // Alt+1..6 switch screens, as the tabs' titles say; Alt+Shift+digit is the release screen's
    // step key. The key's place, not its character, is read: Shift and layouts change the latter.
    const onKey = (e: KeyboardEvent) => {
      const i = screenKeyIndex(e);
      if (i !== null && i < SCREENS.length) {
        location.hash = `#/${SCREENS[i].id}`;
        e.preventDefault();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('hashchange', onHash);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  useEvent(FILE_DROP_EVENT, (p) => {
    const paths = (p as { paths?: string[] })?.paths ?? [];
    if (paths.length > 0) {
      openRelease(paths[0]);
    }
  });
  useEvent(OPEN_URL_EVENT, (p) => {
    const url = (p as { url?: string })?.url ?? '';
    if (/^https?:\/\//i.test(url)) window.open(url, '_blank', 'noopener,noreferrer');
  });

  return (
    <div class="app">
      <nav class="topbar" aria-label="Screens">
        <span class="brand">pomex</span>
        {SCREENS.map((s, i) => (
          <a key={s.id} href={`#/${s.id}`} data-testid={`nav-${s.id}`} aria-current={screen === s.id ? 'page' : undefined} title={`Alt+${i + 1}`}>
            {s.label}
          </a>
        ))}
        <span class="mode">{mode === 'browser' ? 'browser mode' : ''}</span>
      </nav>
      <main>
        {/* The screen's name heads the page for assistive technology; each screen's sections follow under it. */}
        <h1 class="sr-only" data-testid="screen-heading">
          pomex: {SCREENS.find((s) => s.id === screen)?.label}
        </h1>
        {down && (
          <div class="banner" role="alert" data-testid="program-down">
            <div class="grow">
              <strong data-testid="program-down-headline">{down.headline}</strong>
              {down.hint && <span data-testid="program-down-hint">{down.hint}</span>}
            </div>
          </div>
        )}
        {up && !core.ready && (
          <div class="banner" role="alert" data-testid="core-banner">
            <div class="grow">
              <strong>Releases cannot be worked on until the settings are fixed.</strong>
              <span data-testid="core-banner-reason">{coreReasonText(core.reason).headline}</span>
              <TechDetails details={coreReasonText(core.reason).details} />
            </div>
            <button
              type="button"
              class="primary"
              data-testid="core-banner-fix"
              onClick={() => {
                setFixRequest((n) => n + 1);
                location.hash = '#/settings';
              }}
            >
              Fix in Settings
            </button>
          </div>
        )}
        {core.ready && clients === 0 && (
          <div class="banner" role="status" data-testid="readiness-banner">
            <div class="grow">
              <strong>No torrent client is set up.</strong>
              <span>Releases can be prepared and uploaded, but an uploaded torrent goes to no client to seed.</span>
            </div>
            <button type="button" data-testid="readiness-banner-fix" onClick={() => (location.hash = '#/settings/torrent_clients')}>
              Add one in Settings
            </button>
          </div>
        )}
        {/* Kept mounted: jobs, previews and edits of the release survive a look at another screen. */}
        <div hidden={screen !== 'release'}>
          <ReleaseScreen mode={mode} open={openRequest} settingsSaved={settingsSaved} />
        </div>
        {screen === 'settings' && (
          <SettingsScreen
            mode={mode}
            coreReason={core.ready ? null : core.reason}
            focusN={fixRequest}
            onSaved={() => {
              setSettingsSaved((n) => n + 1);
              void probeCore();
            }}
          />
        )}
        {screen === 'accounts' && <AccountsScreen mode={mode} />}
        {screen === 'log' && <LogScreen />}
        {screen === 'history' && <HistoryScreen onOpen={openRelease} />}
        {screen === 'about' && <AboutScreen />}
      </main>
    </div>
  );
}
