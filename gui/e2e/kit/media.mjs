// Makes the release the end-to-end run works on: a short 1080p H.264 film with English stereo
// audio, encoded by ffmpeg and muxed by mkvmerge into a folder of its own.
import { execFile } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const TOOL_TIMEOUT_MS = 180_000;
export const CLIP_SECONDS = 12;

/**
 * Writes `<folder>/<name>.mkv`, titled `title`, and answers its path. The picture changes all the time (ffmpeg's
 * moving test pattern), so screenshots taken at different times differ. `look`, an ffmpeg video
 * filter, gives a film pictures of its own (another film, or the same one encoded again).
 */
export async function makeRelease(folder, name, title, { look = '' } = {}) {
  mkdirSync(folder, { recursive: true });
  const raw = join(folder, `${name}.ffmpeg.mkv`);
  const out = join(folder, `${name}.mkv`);
  await run(
    'ffmpeg',
    [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc2=size=1920x1080:rate=24000/1001:duration=${CLIP_SECONDS}`,
      '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${CLIP_SECONDS}`,
      ...(look ? ['-vf', look] : []),
      '-map', '0:v', '-map', '1:a',
      '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '28', '-pix_fmt', 'yuv420p', '-profile:v', 'high', '-level', '4.1',
      '-c:a', 'aac', '-b:a', '128k', '-ac', '2',
      raw,
    ],
    { timeout: TOOL_TIMEOUT_MS },
  );
  await run(
    'mkvmerge',
    [
      '--quiet', '-o', out,
      '--title', title,
      '--language', '0:eng', '--track-name', '0:Main video', '--default-track-flag', '0:yes',
      '--language', '1:eng', '--track-name', '1:Stereo', '--default-track-flag', '1:yes',
      raw,
    ],
    { timeout: TOOL_TIMEOUT_MS },
  );
  rmSync(raw, { force: true });
  if (statSync(out).size === 0) throw new Error(`mkvmerge wrote an empty ${out}`);
  return out;
}
