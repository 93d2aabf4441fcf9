// Document search: the open PDF's text is indexed once per document and scanned after a
// pause in typing; stepping scrolls from match to match, page by page.
import { S } from './state.js';
import { scrollToPage } from './pdfview.js';
import { findMatches, normaliseQuery, stepPosition, matchInfo } from './searchlogic.js';

const TYPING_PAUSE_MS = 350;
// Pages whose text is requested from the engine at once while indexing; keeps the
// worker busy without flooding it.
const INDEX_WINDOW = 8;

const byId = (id) => document.getElementById(id);

let typingTimer = null;
let searchSeq = 0; // only the newest search may write its matches
let indexBuild = null; // { doc, promise }: the single build of a document's index

/**
 * The text index of the open document. S.textIndex is set only once complete; a search
 * that starts while an earlier one is building waits for that same build.
 */
export function buildTextIndex() {
  if (S.textIndex) return Promise.resolve(S.textIndex);
  const doc = S.doc;
  if (indexBuild?.doc === doc) return indexBuild.promise;
  const promise = readAllText(doc, S.numPages).then((index) => {
    if (S.doc === doc) S.textIndex = index;
    return index;
  });
  indexBuild = { doc, promise };
  return promise;
}

async function readAllText(doc, numPages) {
  const index = [];
  const readPage = async (p) => {
    try {
      const page = await doc.getPage(p);
      const content = await page.getTextContent();
      index[p] = content.items.map((item) => item.str ?? '').join(' ').toLowerCase();
    } catch {
      index[p] = '';
    }
  };
  for (let start = 1; start <= numPages; start += INDEX_WINDOW) {
    if (S.doc !== doc) break; // the document was closed; this index will not be used
    const batch = [];
    for (let p = start; p < start + INDEX_WINDOW && p <= numPages; p++) batch.push(readPage(p));
    await Promise.all(batch);
  }
  return index;
}

/** Runs the query in the search box. */
export async function doSearch() {
  const seq = ++searchSeq;
  const query = normaliseQuery(byId('searchBox').value);
  S.matches = [];
  S.matchPos = -1;
  const info = byId('searchInfo');
  const doc = S.doc;
  if (!query || !doc) {
    info.textContent = '';
    return;
  }
  const index = await buildTextIndex();
  if (seq !== searchSeq || S.doc !== doc) return;
  S.matches = findMatches(index, S.numPages, query);
  if (!S.matches.length) {
    info.textContent = 'none';
    return;
  }
  nextMatch(1);
}

/** Steps to the next (1) or previous (-1) match, wrapping round. */
export function nextMatch(dir) {
  const count = S.matches.length;
  if (!count) return;
  S.matchPos = stepPosition(S.matchPos, dir, count);
  byId('searchInfo').textContent = matchInfo(S.matchPos, count);
  scrollToPage(S.matches[S.matchPos], true);
}

/** Wires the search box and the match buttons (once, at start-up). */
export function wireSearch() {
  const box = byId('searchBox');
  box.addEventListener('input', () => {
    clearTimeout(typingTimer);
    typingTimer = setTimeout(doSearch, TYPING_PAUSE_MS);
  });
  box.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    nextMatch(ev.shiftKey ? -1 : 1);
  });
  byId('prevMatch').addEventListener('click', () => nextMatch(-1));
  byId('nextMatch').addEventListener('click', () => nextMatch(1));
}
