import { useEffect, useState } from 'preact/hooks';
import { bridge } from '../../bridge/bridge';
import { dvdMenuCapabilityText } from '../../words/about';
import { Bar, BusyButton, CancelJobButton, ErrorText, LeavingButton, PlainNote, screenshotImages, Thumb, useConfirm, useLightbox } from '../../components/components';
import { menuCapabilityWarns, menuCaptureCounts, menuCaptureNote, type DVDMenuEngineInfo } from '../state/dvdmenu';
import { useAction, useCall, useJob, useOnMount, useOnRevision } from '../../components/hooks';
import { isJobFinished, isJobRunning } from '../../bridge/jobs';
import { newerMenuSnapshot } from '../state/progress';
import { releaseArgs } from '../state/release';
import { needsMetadataPreview, storedScreenshots } from '../state/release-state';
import { useReleaseJob } from '../state/release-jobs';
import type { ReleaseShared } from '../state/release-shared';
import { stateOfJob } from '../state/steps';
import type { DVDMenuCaptureSnapshot, ScreenshotImage } from '../../bridge/types';

/** Captures a DVD's menu screens as a background job; lists, deletes and imports menu images. */
export function DvdMenuPanel({ shared }: { shared: ReleaseShared }) {
  const { release, mode } = shared;
  const base = releaseArgs(release);
  const info = useCall('GetApplicationInfo');
  // The capture last started for this release, found again after a reload.
  const [jobId, setJobId] = useReleaseJob('menus', release.path);
  const [images, setImages] = useState<ScreenshotImage[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const [importText, setImportText] = useState('');
  const lightbox = useLightbox();
  const act = useAction();
  const confirmation = useConfirm();

  // Events are throttled by the back end and can be lost on a reconnect: the job is also read
  // when they go quiet.
  const job = useJob<DVDMenuCaptureSnapshot>(
    jobId,
    (id) => `dvdmenu:job:${id}`,
    (id) => bridge.answer('GetDVDMenuCaptureSnapshot', id),
    (cur, next) => (jobId ? newerMenuSnapshot(cur, next, jobId) : cur),
  );
  const { snap } = job;
  const running = isJobRunning(snap);

  async function list() {
    const a = await bridge.answer('ListDVDMenuScreenshots', ...base);
    // Without a metadata preview in this run the stored menu images are shown as stored.
    if (needsMetadataPreview(a.error)) {
      setListError(null);
      setImages(storedScreenshots(shared.stored).menus);
      return;
    }
    setListError(a.error ?? null);
    if (a.result !== undefined) setImages(a.result ?? []);
  }

  useOnMount(list);
  // A capture or an import in any tab shows without a reload.
  useOnRevision(shared.steps?.Revision, () => void list());

  useEffect(() => {
    if (act.error) shared.report('menus', 'failed', act.error);
    else if (snap) shared.report('menus', stateOfJob(snap.status), snap.error || menuCaptureNote(snap));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snap, act.error]);

  // A finished capture changed the list.
  const finished = snap !== null && isJobFinished(snap.status);
  useEffect(() => {
    if (finished) void list();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [finished]);

  async function start() {
    job.setSnap(null);
    const a = await act.run('StartDVDMenuCapture', ...base);
    if (a.error || !a.result) {
      if (!a.error) act.setError('no job id');
      return;
    }
    setJobId(a.result);
  }

  async function remove(img: ScreenshotImage) {
    if (!(await confirmation.ask({ text: `Delete the menu image ${img.Path}?`, yes: 'Delete' }))) return;
    const a = await act.run('DeleteDVDMenuScreenshot', ...base, img.Path);
    if (!a.error) {
      screenshotImages.forget(img.Path);
      setImages((cur) => cur.filter((x) => x.Path !== img.Path));
    }
  }

  async function importPaths(paths: string[]) {
    const clean = paths.map((p) => p.trim()).filter(Boolean);
    if (clean.length === 0) return;
    const a = await act.run('ImportMenuImages', ...base, clean);
    if (!a.error) {
      setImportText('');
      await list();
    }
  }

  async function chooseFiles() {
    const a = await act.run('BrowseImageFiles');
    if (a.result && a.result.length > 0) await importPaths(a.result);
  }

  return (
    <div class="panel-sub">
      {confirmation.dialog}
      {release.disc !== 'DVD' && <p class="muted">No DVD-Video structure was detected{release.disc ? ` (${release.disc})` : ''}; menu capture needs one.</p>}
      {/* What capture can do in words; the program's own account of it under the details. */}
      {info.data?.dvdMenuCapabilityMessage && (
        <PlainNote
          testid="menu-capability"
          cls={menuCapabilityWarns(info.data) ? 'warn' : 'muted'}
          note={{ headline: dvdMenuCapabilityText(info.data.dvdMenuCapabilityStatus ?? '', (info.data.dvdMenuEngine ?? {}) as DVDMenuEngineInfo), details: info.data.dvdMenuCapabilityMessage }}
        />
      )}
      <div class="row">
        <BusyButton main testid="menus-capture" busy={act.busy || running} onClick={start}>
          Capture menus
        </BusyButton>
        <CancelJobButton method="CancelDVDMenuCapture" jobId={jobId} running={running} onError={act.setError} onDone={job.refresh} />
        <button type="button" onClick={list}>
          Refresh list
        </button>
      </div>
      <ErrorText error={act.error ?? snap?.error ?? (snap ? null : job.error) ?? listError} />
      {snap && (
        <>
          <Bar
            title="DVD menu capture progress"
            percent={isJobFinished(snap.status) ? 100 : null}
            label={isJobFinished(snap.status) ? snap.message || 'Finished' : [snap.phase, snap.message].filter(Boolean).join(': ') || 'Capturing…'}
          />
          <p class="muted">
            {menuCaptureCounts(snap)}
          </p>
          {(snap.result?.Warnings ?? []).length > 0 && (
            <ul class="warn">
              {(snap.result?.Warnings ?? []).map((w, i) => (
                <li key={i}>{w.Message}</li>
              ))}
            </ul>
          )}
        </>
      )}
      <h3>Menu images ({images.length})</h3>
      <div class="grid">
        {images.map((img) => (
          <div key={img.Path} class="card">
            <Thumb path={img.Path} alt={img.Path} onOpen={(url) => lightbox.show(url, img.Path)} />
            <div class="row">
              <span class="muted grow">
                {img.Width}×{img.Height}
              </span>
              <LeavingButton class="link" onClick={() => remove(img)}>
                Delete
              </LeavingButton>
            </div>
          </div>
        ))}
      </div>
      <details>
        <summary>Import menu images</summary>
        <p class="muted">Image files or folders, one a line.</p>
        <textarea aria-label="menu image paths" rows={3} value={importText} onInput={(e) => setImportText(e.currentTarget.value)} />
        <div class="row">
          <BusyButton busy={act.busy} disabled={!importText.trim()} onClick={() => importPaths(importText.split('\n'))}>
            Import
          </BusyButton>
          {mode === 'window' && (
            <BusyButton busy={act.busy} onClick={chooseFiles}>
              Choose files…
            </BusyButton>
          )}
        </div>
      </details>
      {lightbox.view}
    </div>
  );
}
