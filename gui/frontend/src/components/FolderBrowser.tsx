import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from '../bridge/bridge';
import { ErrorText } from './components';
import { formatBytes, formatTime } from '../words/format';
import { useEscape, useFocusReturn } from './hooks';
import type { BrowseResponse } from '../bridge/types';

interface Props {
  start: string;
  /** The files listed beside the folders: videos (a release) or settings files. */
  mode?: 'file' | 'config';
  label?: string;
  /** A folder can be chosen as well as a file (a release is either). */
  pickFolders?: boolean;
  /** Choosing where to write: a file name in the folder shown; a file listed fills it in. */
  save?: { name: string; onSave: (folder: string, name: string) => void };
  onPick: (path: string) => void;
  onCancel: () => void;
}

/** The in-app browser over BrowseDirectory, for when no native dialog exists. */
export function FolderBrowser({ start, mode = 'file', label = 'Choose a release', pickFolders = true, save, onPick, onCancel }: Props) {
  const [path, setPath] = useState(start);
  const [listing, setListing] = useState<BrowseResponse | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [name, setName] = useState(save?.name ?? '');

  useEffect(() => {
    let live = true;
    bridge.answer('BrowseDirectory', path, mode).then((a) => {
      if (!live) return;
      setError(a.error ?? null);
      if (a.result) setListing(a.result);
    });
    return () => {
      live = false;
    };
  }, [path, mode]);

  // Escape closes the browser wherever the focus is; closed, the focus goes back to the button
  // that opened it.
  const box = useRef<HTMLDivElement>(null);
  useFocusReturn();
  useEscape(onCancel, box);

  const folder = listing?.currentPath ?? '';
  return (
    <div class="browser" role="dialog" aria-label={label} data-testid="folder-browser" tabIndex={-1} ref={box}>
      <div class="browser-bar">
        <button type="button" disabled={!listing?.parentPath} onClick={() => listing && setPath(listing.parentPath)}>
          Up
        </button>
        <code class="grow">{listing?.currentPath ?? path}</code>
        {pickFolders && !save && (
          <button type="button" disabled={!folder} onClick={() => onPick(folder)}>
            Use this folder
          </button>
        )}
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      {save && (
        <div class="browser-bar">
          <label class="grow">
            File name{' '}
            <input data-testid="folder-browser-name" value={name} onInput={(e) => setName(e.currentTarget.value)} />
          </label>
          <button type="button" class="primary" data-testid="folder-browser-save" disabled={!folder || !name.trim()} onClick={() => save.onSave(folder, name)}>
            Save here
          </button>
        </div>
      )}
      <ErrorText error={error} />
      <table class="list">
        <tbody>
          {(listing?.entries ?? []).map((e) => (
            <tr key={e.path}>
              <td>
                <button type="button" class="link" onClick={() => (e.isDir ? setPath(e.path) : save ? setName(e.name) : onPick(e.path))}>
                  {e.isDir ? '📁 ' : ''}
                  {e.name}
                </button>
              </td>
              <td class="num">{e.isDir ? '' : formatBytes(e.size)}</td>
              <td>{formatTime(e.modifiedAt)}</td>
              <td>
                {e.isDir && pickFolders && !save && (
                  <button type="button" onClick={() => onPick(e.path)}>
                    Pick
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
