import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findMatches, normaliseQuery, stepPosition, matchInfo } from '../../src/searchlogic.js';

test('matching counts overlapping hits, caps each page at 50 and keeps page order', () => {
  const index = [undefined, 'aaa', '', 'x aa x', 'b'.repeat(10)];
  assert.deepEqual(findMatches(index, 4, 'aa'), [1, 1, 3]);
  const crowded = [undefined, 'invoice '.repeat(120), 'invoice'];
  const matches = findMatches(crowded, 2, 'invoice');
  assert.equal(matches.filter((p) => p === 1).length, 50);
  assert.deepEqual(matches.slice(-2), [1, 2]);
  assert.deepEqual(findMatches(index, 4, ''), []);
  // A page missing from the index (its text could not be read) simply has no hits.
  assert.deepEqual(findMatches([undefined, undefined, 'aa'], 2, 'aa'), [2]);
});

test('the query is trimmed and lower-cased; blanks give an empty query', () => {
  for (const [input, want] of [['  Invoice ', 'invoice'], ['   ', ''], ['\tA B\n', 'a b'], [null, '']]) {
    assert.equal(normaliseQuery(input), want);
  }
});

test('stepping wraps both ways and the information reads position / count', () => {
  const cases = [
    // pos, dir, count → next
    [-1, 1, 2, 0], [0, 1, 2, 1], [1, 1, 2, 0], [0, -1, 2, 1], [-1, -1, 3, 1], [0, 1, 1, 0],
  ];
  for (const [pos, dir, count, want] of cases) {
    assert.equal(stepPosition(pos, dir, count), want, `${pos} ${dir} ${count}`);
  }
  assert.equal(matchInfo(2, 17), '3 / 17');
  assert.equal(matchInfo(-1, 0), 'none');
});
