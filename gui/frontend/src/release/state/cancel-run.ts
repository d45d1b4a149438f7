// A run the program knows by the release's path is canceled by that path. The page's Cancel and
// the start of its run are two calls on their way at once: on a busy machine the cancel can reach
// the program first, find nothing to stop and be lost, and the run then goes on to its end.

import type { BridgeAnswer } from '../../bridge/bridge';

/** How long the page waits before asking again while its run has not answered. */
export const CANCEL_AGAIN_MS = 250;

/**
 * Asks `cancel` until the call it was pressed for has answered (`running` false): asking again a run that
 * is already stopping stops nothing more. Answers the program's refusal, or null.
 */
export async function cancelUntilAnswered(cancel: () => Promise<BridgeAnswer<unknown>>, running: () => boolean, againMs = CANCEL_AGAIN_MS): Promise<string | null> {
  for (;;) {
    const a = await cancel();
    if (a.error) return a.error;
    if (!running()) return null;
    await new Promise((r) => setTimeout(r, againMs));
    if (!running()) return null;
  }
}
