import { describe, expect, it } from 'vitest';
import { logFileKept } from './LogScreen';

describe('logFileKept', () => {
  it('reads the setting in either key form, and nothing from what it cannot read', () => {
    expect(logFileKept(JSON.stringify({ Logging: { FileEnabled: true } }))).toBe(true);
    expect(logFileKept(JSON.stringify({ logging: { file_enabled: false } }))).toBe(false);
    expect(logFileKept(JSON.stringify({ Logging: {} }))).toBeNull();
    expect(logFileKept('not json')).toBeNull();
    expect(logFileKept('null')).toBeNull();
  });
});
