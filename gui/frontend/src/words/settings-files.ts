// What the settings screen says about an import and an export: the lines of the notice after an
// import, and the question asked before one that clears clients or keys.
import type { ImportResult } from '../bridge/types';

/** The name of the file at the end of a path. */
export function fileName(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

/** The notice after an import: its message and warnings, what it cleared and where the previous settings are. */
export function importNoticeLines(r: ImportResult): string[] {
  const lines = [r.message ?? '', ...(r.warnings ?? [])];
  const cleared = r.cleared ?? [];
  if (cleared.length > 0) lines.push(`Cleared, as the file does not name them: ${cleared.join(', ')}`);
  if (r.backup) lines.push(`The settings before the import were kept in ${r.backup}; Import… that file to bring them back.`);
  else if (r.message) lines.push('It changed nothing stored, so no copy of the settings before it was kept.');
  return lines.filter((l) => l !== '');
}

/** The question before an import that would clear clients or keys, naming each. */
export function importQuestion(r: ImportResult): string {
  return `Importing ${fileName(r.confirm ?? '')} clears what the file does not name: ${(r.cleared ?? []).join(', ')}. The settings now stored are kept in an export in the data folder first.`;
}
