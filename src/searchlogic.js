// Pure parts of the document search: matching over a text index and stepping.

export const MAX_MATCHES_PER_PAGE = 50;

/** The query as matched: trimmed and lower-cased. */
export function normaliseQuery(text) {
  return String(text ?? '').trim().toLowerCase();
}

/**
 * One page number per occurrence of `query` in `index` (page number → lower-case text),
 * pages 1..numPages in order; overlapping occurrences count, at most `perPage` per page.
 */
export function findMatches(index, numPages, query, perPage = MAX_MATCHES_PER_PAGE) {
  const matches = [];
  if (!query) return matches;
  for (let page = 1; page <= numPages; page++) {
    const text = index[page] || '';
    let count = 0;
    for (let at = text.indexOf(query); at !== -1 && count < perPage; at = text.indexOf(query, at + 1)) {
      matches.push(page);
      count++;
    }
  }
  return matches;
}

/** The next position when stepping by `dir` (1 or -1) through `count` matches, wrapping round. */
export function stepPosition(pos, dir, count) {
  return (((pos + dir + count) % count) + count) % count;
}

/** The search information text for a position (from 0) among `count` matches. */
export function matchInfo(pos, count) {
  return count ? `${pos + 1} / ${count}` : 'none';
}
