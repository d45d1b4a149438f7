import { useEffect, useState } from 'preact/hooks';
import { accountStateText, cookiesLeftOutText, orderAccounts } from './accounts';
import { bridge, type MethodArgs, type MethodsAnswering, type ShellMode } from '../bridge/bridge';
import { ErrorText, PlainNote, Section, TechDetails, TrackerName, useConfirm } from '../components/components';
import { formatTime } from '../words/format';
import { useCall } from '../components/hooks';
import { accountMessage, loginCredentialsMissing, loginSetting } from '../words/plain';
import { settingHref } from '../words/settings-form';
import type { TrackerAuthCapability, TrackerAuthStatus } from '../bridge/types';

const UNKNOWN_STATUS: TrackerAuthStatus = {
  trackerID: '',
  displayName: '',
  state: '',
  cookieCount: 0,
  lastCheckedAt: '',
  lastError: '',
  encryptedStorage: false,
  needs2FA: false,
  challengeID: '',
  message: '',
};

/** Local login material, then the trackers set up so far; the rest behind a filter. */
export function AccountsScreen({ mode }: { mode: ShellMode }) {
  const caps = useCall('ListTrackerAuthCapabilities');
  const [statuses, setStatuses] = useState<Record<string, TrackerAuthStatus>>({});
  const [filter, setFilter] = useState('');
  useEffect(() => {
    let live = true;
    for (const c of caps.data ?? []) {
      void bridge.answer('GetTrackerAuthStatus', c.trackerID).then((a) => {
        if (!live) return;
        // A status that cannot be read still arrives, as unknown with its error, so the list settles.
        const st: TrackerAuthStatus = a.result ?? { ...UNKNOWN_STATUS, trackerID: c.trackerID, displayName: c.displayName, lastError: a.error ?? 'no answer' };
        setStatuses((cur) => ({ ...cur, [c.trackerID]: st }));
      });
    }
    return () => {
      live = false;
    };
  }, [caps.data]);
  const lists = orderAccounts(caps.data ?? [], statuses, filter);
  const row = (c: TrackerAuthCapability) => <TrackerAccount key={c.trackerID} cap={c} mode={mode} status={statuses[c.trackerID] ?? null} onStatus={(s) => setStatuses((cur) => ({ ...cur, [c.trackerID]: s }))} />;
  return (
    <>
      <LocalLogin />
      <Section title="Tracker accounts" actions={<button type="button" onClick={caps.reload}>Refresh</button>}>
        <ErrorText error={caps.error} />
        {/* The split is known once every status is in: until then the lists would reorder. */}
        {(caps.loading || lists.pending > 0) && !caps.error && (
          <p class="muted" role="status" data-testid="accounts-loading">
            {caps.data ? `Checking the tracker accounts (${(caps.data ?? []).length - lists.pending} of ${(caps.data ?? []).length})…` : 'Loading the tracker accounts…'}
          </p>
        )}
        <div data-testid="accounts-configured" hidden={lists.pending > 0}>
          {lists.configured.length === 0 && caps.data && <p class="muted">No tracker account is set up yet: find the tracker below.</p>}
          {lists.configured.map(row)}
        </div>
        {lists.otherCount > 0 && lists.pending === 0 && (
          <details class="fold" data-testid="accounts-others" open={filter.trim() !== ''}>
            <summary>Other trackers ({lists.otherCount}, not configured)</summary>
            <input type="search" data-testid="accounts-filter" aria-label="find a tracker" placeholder="find a tracker by id or name" value={filter} onInput={(e) => setFilter(e.currentTarget.value)} />
            {lists.others.length === 0 && <p class="muted">No tracker matches.</p>}
            {lists.others.map(row)}
          </details>
        )}
      </Section>
    </>
  );
}

function LocalLogin() {
  const status = useCall('GetWebAuthStatus');
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  async function create(e: Event) {
    e.preventDefault();
    const a = await bridge.answer('CreateWebAuth', user, password);
    setError(a.error ?? null);
    if (!a.error) {
      setPassword('');
      status.reload();
    }
  }
  const s = status.data;
  return (
    <Section title="Local login">
      <ErrorText error={status.error ?? error} />
      {s && (
        <p>
          {s.message} {s.username && <>User: <b>{s.username}</b>. </>}
          Secrets are {s.encryptionEnabled ? 'stored encrypted' : 'not encrypted'}. <code>{s.path}</code>
        </p>
      )}
      {s?.canCreate && (
        <form class="row" onSubmit={create}>
          <input aria-label="user name" placeholder="user name" autocomplete="username" value={user} onInput={(e) => setUser(e.currentTarget.value)} />
          <input aria-label="password" type="password" placeholder="password" autocomplete="new-password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
          <button type="submit">Create</button>
        </form>
      )}
    </Section>
  );
}

function TrackerAccount({ cap, mode, status, onStatus }: { cap: TrackerAuthCapability; mode: ShellMode; status: TrackerAuthStatus | null; onStatus: (s: TrackerAuthStatus) => void }) {
  const setStatus = onStatus;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState('');
  const [paste, setPaste] = useState<string | null>(null);
  const confirmation = useConfirm();

  async function call<M extends MethodsAnswering<TrackerAuthStatus>>(method: M, ...args: MethodArgs<M>) {
    setBusy(true);
    const a = await bridge.answer(method, ...args);
    setBusy(false);
    setError(a.error ?? null);
    if (a.result) setStatus(a.result);
  }

  async function submitCode(e: Event) {
    e.preventDefault();
    const c = code.trim();
    // A pending challenge is answered by its id; otherwise the code goes with a fresh login.
    if (status?.challengeID) await call('SubmitTrackerAuth2FA', status.challengeID, c);
    else await call('LoginTrackerAuth', cap.trackerID, { code: c });
    setCode('');
  }

  return (
    <details class="account">
      <summary>
        <TrackerName tracker={cap.trackerID} />
        {cap.displayName && cap.displayName !== cap.trackerID && ` ${cap.displayName}`} — {status ? accountStateText(status.state) : '…'}
        {status && status.cookieCount > 0 && ` (${status.cookieCount} cookies)`}
      </summary>
      {status?.message && <AccountNote note={accountMessage(status.message, cap.trackerID)} testid={`account-message-${cap.trackerID}`} />}
      {status && cookiesLeftOutText(cap.trackerID, status.cookieCount, status.cookiesLeftOut) && (
        <p class="muted" data-testid={`account-cookies-left-out-${cap.trackerID}`}>
          {cookiesLeftOutText(cap.trackerID, status.cookieCount, status.cookiesLeftOut)}
        </p>
      )}
      {status?.lastCheckedAt && <p class="muted">Last checked {formatTime(status.lastCheckedAt)}</p>}
      {/* A login refused for want of them says where they are set, as the message would. */}
      {!loginCredentialsMissing(status?.message) && loginCredentialsMissing(error ?? status?.lastError) ? (
        <AccountNote note={accountMessage(error ?? status?.lastError ?? '', cap.trackerID)} testid={`account-error-${cap.trackerID}`} />
      ) : (
        <ErrorText error={error ?? status?.lastError} />
      )}
      {cap.supportsLogin && (
        <p class="muted" data-testid={`account-login-fields-${cap.trackerID}`}>
          Log in uses the user name and password set for {cap.trackerID} in Settings.{' '}
          <a href={settingHref(loginSetting(cap.trackerID))} data-testid={`account-login-settings-${cap.trackerID}`}>
            Set them in Settings
          </a>
        </p>
      )}
      <div class="row">
        <button type="button" disabled={busy} onClick={() => call('TestTrackerAuth', cap.trackerID)}>Test</button>
        {(cap.supportsLogin || cap.supportsAutoLogin) && (
          <button type="button" disabled={busy} onClick={() => call('LoginTrackerAuth', cap.trackerID, { code: '' })}>Log in</button>
        )}
        {cap.supportsCookieFile && mode === 'window' && (
          <button type="button" disabled={busy} onClick={() => call('ImportTrackerAuthCookies', cap.trackerID)}>Import cookies…</button>
        )}
        {cap.supportsCookieFile && (
          <button type="button" disabled={busy} onClick={() => setPaste(paste === null ? '' : null)}>Paste cookies</button>
        )}
        <button
          type="button"
          disabled={busy}
          onClick={async () => {
            if (await confirmation.ask({ text: `Delete the stored login of ${cap.trackerID}?`, yes: 'Delete' })) await call('DeleteTrackerAuth', cap.trackerID);
          }}
        >
          Delete
        </button>
      </div>
      {confirmation.dialog}
      {status?.needs2FA && (
        <form class="row" onSubmit={submitCode}>
          <input aria-label="two-factor code" inputMode="numeric" autocomplete="one-time-code" placeholder="two-factor code" value={code} onInput={(e) => setCode(e.currentTarget.value)} />
          <button type="submit" disabled={busy || !code.trim()}>Submit code</button>
        </form>
      )}
      {paste !== null && (
        <form onSubmit={(e) => { e.preventDefault(); void call('ImportTrackerAuthCookieContent', cap.trackerID, 'cookies.txt', paste).then(() => setPaste(null)); }}>
          <textarea aria-label="cookie file content" rows={6} placeholder="Netscape cookies.txt or JSON export" value={paste} onInput={(e) => setPaste(e.currentTarget.value)} />
          <button type="submit" disabled={busy || !paste.trim()}>Import</button>
        </form>
      )}
      {cap.notes && cap.notes.length > 0 && (
        <ul class="muted">
          {cap.notes.map((n) => <li key={n}>{n}</li>)}
        </ul>
      )}
    </details>
  );
}

/** A status message in words; one that names a missing setting links to it. */
function AccountNote({ note, testid }: { note: ReturnType<typeof accountMessage>; testid: string }) {
  if (!note.setting) return <PlainNote note={note} cls="" testid={testid} />;
  return (
    <div class="plain-note" data-testid={testid}>
      <p class="warn">
        {note.headline}{' '}
        <a href={settingHref(note.setting)} data-testid={`${testid}-setting`}>
          Open the fields in Settings
        </a>
      </p>
      <TechDetails details={note.details} />
    </div>
  );
}
