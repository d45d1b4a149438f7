import { useEffect, useRef, useState } from 'preact/hooks';
import { bridge } from './bridge';
import { ErrorText } from './components';
import { formatBytes, formatTime } from './format';
import { useEscape } from './hooks';
import type { BrowseResponse } from './types';

/** The in-app browser over BrowseDirectory, for when no native dialog exists. */
export function FolderBrowser({ start, onPick, onCancel }: { start: string; onPick: (path: string) => void; onCancel: () => void }) {
  const [path, setPath] = useState(start);
  const [listing, setListing] = useState<BrowseResponse | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    bridge.answer('BrowseDirectory', path, 'file').then((a) => {
      if (!live) return;
      setError(a.error ?? null);
      if (a.result) setListing(a.result);
    });
    return () => {
      live = false;
    };
  }, [path]);

  // Escape closes the browser wherever the focus is (it stays on the button that opened it).
  const box = useRef<HTMLDivElement>(null);
  useEscape(onCancel, box);

  return (
    <div class="browser" role="dialog" aria-label="Choose a release" data-testid="folder-browser" tabIndex={-1} ref={box}>
      <div class="browser-bar">
        <button type="button" disabled={!listing?.parentPath} onClick={() => listing && setPath(listing.parentPath)}>
          Up
        </button>
        <code class="grow">{listing?.currentPath ?? path}</code>
        <button type="button" disabled={!listing?.currentPath} onClick={() => listing && onPick(listing.currentPath)}>
          Use this folder
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      <ErrorText error={error} />
      <table class="list">
        <tbody>
          {(listing?.entries ?? []).map((e) => (
            <tr key={e.path}>
              <td>
                <button type="button" class="link" onClick={() => (e.isDir ? setPath(e.path) : onPick(e.path))}>
                  {e.isDir ? '📁 ' : ''}
                  {e.name}
                </button>
              </td>
              <td class="num">{e.isDir ? '' : formatBytes(e.size)}</td>
              <td>{formatTime(e.modifiedAt)}</td>
              <td>
                {e.isDir && (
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
