// The lines the extension marks from the server's answers (node --test, built by build.mjs).
import { strict as assert } from 'node:assert';
import { test } from 'node:test';
import { marksOf } from '../src/regions';

test('held regions: each held range, the taking line, the releasing and deferring lines', () => {
  const marks = marksOf('flow', {
    version: 3,
    regions: [
      {
        varName: 's.mu', lockType: 'Lock', line: 4,
        held: [{ startLine: 4, endLine: 6 }, { startLine: 8, endLine: 10 }],
        ends: [{ kind: 'released', line: 6 }, { kind: 'returns', line: 10 }],
      },
      {
        varName: 'c.mu', lockType: 'RLock', line: 14,
        held: [{ startLine: 14, endLine: 17 }],
        ends: [{ kind: 'deferred', line: 15 }],
      },
    ],
  });
  assert.deepEqual(marks, {
    version: 3,
    held: [{ first: 3, last: 5 }, { first: 7, last: 9 }, { first: 13, last: 16 }],
    acquire: [3, 13],
    release: [5, 14],
  });
});

test('pairing: each scope; a deferred or one-line scope marks no release', () => {
  const marks = marksOf('pairing', {
    version: 1,
    scopes: [
      { startLine: 2, endLine: 2, varName: 'mu', lockType: 'Lock', isDefer: true },
      { startLine: 5, endLine: 9, varName: 'mu', lockType: 'Lock', isDefer: false },
      { startLine: 7, endLine: 7, varName: 'b.mu', lockType: 'RLock', isDefer: false },
      { startLine: 11, endLine: 20, varName: 'mu', lockType: 'Lock', isDefer: true },
    ],
  });
  assert.deepEqual(marks, {
    version: 1,
    held: [{ first: 1, last: 1 }, { first: 4, last: 8 }, { first: 6, last: 6 }, { first: 10, last: 19 }],
    acquire: [1, 4, 6, 10],
    release: [8],
  });
});

test('no regions: nothing to mark', () => {
  assert.deepEqual(marksOf('flow', { version: 7, regions: [] }), { version: 7, held: [], acquire: [], release: [] });
});
