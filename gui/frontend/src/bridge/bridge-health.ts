// What the page says while the program does not answer it: gone, or started again under another
// address the page cannot know.
import { useEffect, useState } from 'preact/hooks';
import { ADDRESS_LOST, NOT_RUNNING, NOT_RUNNING_HINT, bridge, type Bridge, type Reach } from './bridge';

export interface DownWords {
  headline: string;
  /** What to do about it, when there is more to say than the headline. */
  hint?: string;
}

/** The words for a program not answering; none while it answers. */
export function downWords(reach: Reach): DownWords | null {
  if (reach === 'up') return null;
  if (reach === 'lost') return { headline: ADDRESS_LOST };
  return { headline: NOT_RUNNING, hint: NOT_RUNNING_HINT };
}

/** How the program was found last, following it as it changes. */
export function useProgramReach(b: Bridge = bridge): Reach {
  const [reach, setReach] = useState<Reach>(() => b.reach());
  useEffect(() => b.onReach(setReach), [b]);
  return reach;
}
