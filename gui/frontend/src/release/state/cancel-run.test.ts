import { describe, expect, it } from 'vitest';
import { cancelUntilAnswered } from './cancel-run';

describe('a cancel by the release path', () => {
  it('is asked again while the run has not answered, and stops once it has', async () => {
    // The first ask overtakes the start and stops nothing; the run answers after the third.
    let asked = 0;
    let running = true;
    const said = await cancelUntilAnswered(
      async () => {
        asked += 1;
        if (asked === 3) running = false;
        return { result: null };
      },
      () => running,
      1,
    );
    expect([said, asked]).toEqual([null, 3]);
  });

  it('is asked once when the run has already answered, and a refusal ends it', async () => {
    let asked = 0;
    expect(await cancelUntilAnswered(async () => ((asked += 1), { result: null }), () => false, 1)).toBeNull();
    expect(asked).toBe(1);
    asked = 0;
    const refused = await cancelUntilAnswered(async () => ((asked += 1), { result: undefined, error: 'the program is not running' }), () => true, 1);
    expect([refused, asked]).toEqual(['the program is not running', 1]);
  });
});
