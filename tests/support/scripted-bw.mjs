// What the pages' tests share about the scripted `bw` (tests/support/fake_bw): the CLI's status
// reply and the log of its runs.
import { existsSync, readFileSync } from 'node:fs';

// `bw status` as the pinned CLI prints it, for an account of `email` on the US service.
export function statusJson(status, email) {
  if (status === 'unauthenticated') {
    return JSON.stringify({ serverUrl: null, lastSync: null, status });
  }
  return JSON.stringify({
    serverUrl: 'https://vault.bitwarden.com',
    lastSync: '2026-12-16T01:33:34.680Z',
    userEmail: email,
    userId: '11111111-2222-4333-8444-555555555555',
    status,
  });
}

// The runs fake_bw logged so far, oldest first.
export function bwRuns(logPath) {
  if (!existsSync(logPath)) return [];
  return readFileSync(logPath, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}
