// Makes the release the end-to-end run works on: a short 1080p H.264 film with English stereo
// audio, encoded by ffmpeg and muxed by mkvmerge into a folder of its own.
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, renameSync, rmSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const TOOL_TIMEOUT_MS = 180_000;
// The test kit writes its discs with ffmpeg, dvdauthor and spumux: minutes on a busy machine.
const DISC_MAKER_TIMEOUT_MS = 600_000;
export const CLIP_SECONDS = 12;

/**
 * Writes `<folder>/<name>.mkv`, titled `title`, and answers its path. The picture changes all the time (ffmpeg's
 * moving test pattern), so screenshots taken at different times differ. `look`, an ffmpeg video
 * filter, gives a film pictures of its own (another film, or the same one encoded again).
 */
export async function makeRelease(folder, name, title, { look = '' } = {}) {
  mkdirSync(folder, { recursive: true });
  const out = join(folder, `${name}.mkv`);
  const encode = [
    '-f', 'lavfi', '-i', `testsrc2=size=1920x1080:rate=24000/1001:duration=${CLIP_SECONDS}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${CLIP_SECONDS}`,
    ...(look ? ['-vf', look] : []),
    '-map', '0:v', '-map', '1:a',
    '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '28', '-pix_fmt', 'yuv420p', '-profile:v', 'high', '-level', '4.1',
    '-c:a', 'aac', '-b:a', '128k', '-ac', '2',
  ];
  const raw = await encoded(encode, join(folder, `${name}.ffmpeg.mkv`));
  await run(
    'mkvmerge',
    [
      '--quiet', '-o', out,
      '--title', title,
      '--language', '0:eng', '--track-name', '0:Main video', '--default-track-flag', '0:yes',
      '--language', '1:eng', '--track-name', '1:Stereo', '--default-track-flag', '1:yes',
      raw.path,
    ],
    { timeout: TOOL_TIMEOUT_MS },
  );
  if (!raw.kept) rmSync(raw.path, { force: true });
  if (statSync(out).size === 0) throw new Error(`mkvmerge wrote an empty ${out}`);
  return out;
}

/**
 * The streams ffmpeg encodes from `args`: into `scratch`, or, where POMEX_E2E_FILM_CACHE names a
 * folder, once per build tree into that folder and read from there by every suite after (the same
 * arguments make the same streams; mkvmerge then gives each release its own file). A cache entry
 * appears by a rename, so a suite never reads one half written.
 */
async function encoded(args, scratch) {
  const cache = process.env.POMEX_E2E_FILM_CACHE;
  const ffmpeg = (to) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, to], { timeout: TOOL_TIMEOUT_MS });
  if (!cache) {
    await ffmpeg(scratch);
    return { path: scratch, kept: false };
  }
  mkdirSync(cache, { recursive: true });
  const entry = join(cache, `${createHash('sha256').update(JSON.stringify(args)).digest('hex').slice(0, 24)}.mkv`);
  if (!existsSync(entry)) {
    const part = `${entry}.${process.pid}.${Math.random().toString(36).slice(2)}.mkv`;
    await ffmpeg(part);
    renameSync(part, entry);
  }
  return { path: entry, kept: true };
}

/**
 * The test kit's discs written under `discRoot` by `maker` (make_e2e_discs): all of them, or those
 * of the gtest filter `only`. Where POMEX_E2E_FILM_CACHE names a folder, they are written once per
 * build of the maker and copied from there (a copy of its own: suites cut and grow their discs).
 */
export async function writeDiscs(maker, discRoot, { only = '' } = {}) {
  mkdirSync(discRoot, { recursive: true });
  const args = ['--gtest_brief=1', ...(only ? [`--gtest_filter=${only}`] : [])];
  const write = (to) => run(resolve(maker), args, { env: { ...process.env, POMEX_E2E_DISCS: to }, timeout: DISC_MAKER_TIMEOUT_MS });
  const cache = process.env.POMEX_E2E_FILM_CACHE;
  if (!cache) {
    await write(discRoot);
    return;
  }
  const made = statSync(resolve(maker));
  const key = createHash('sha256').update(JSON.stringify([args, made.size, made.mtimeMs])).digest('hex').slice(0, 24);
  const entry = join(cache, `discs-${key}`);
  if (!existsSync(entry)) {
    mkdirSync(cache, { recursive: true });
    const part = `${entry}.${process.pid}.${Math.random().toString(36).slice(2)}`;
    mkdirSync(part, { recursive: true });
    await write(part);
    try {
      renameSync(part, entry);
    } catch (err) {
      // Another suite wrote the same discs first: theirs stand.
      if (!existsSync(entry)) throw err;
      rmSync(part, { recursive: true, force: true });
    }
  }
  // cp -a keeps the hard links the copies of a disc share with it.
  await run('cp', ['-a', `${entry}/.`, discRoot], { timeout: TOOL_TIMEOUT_MS });
}
