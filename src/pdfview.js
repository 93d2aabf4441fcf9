// PDF page view: one strip of lazily rendered pages with thumbnails, zoom and printing.
// Only pages near the visible area hold a canvas; each render captures the zoom it was
// asked for and gives up as soon as a newer zoom or a newer render of its page takes over.
import { S } from './state.js';
import { $, show, showPanel, toast, setBadge, openToken, isCurrent } from './shell.js';
import { esc, errorText } from './util.js';
import { lib } from './loader.js';
import {
  attachMarkupHandlers, renderAnnos, renderPending, buildFormFields, scaleFormFonts,
} from './hooks.js';
import { renderZelPanel, showRepairButton, wireRepair } from './panel.js';

const BAND_PX = 900; // pages within this distance of the visible area hold a canvas
const THUMB_BAND_PX = 400;
const RENDER_SETTLE_MS = 80; // a page must stay in the band this long before it is drawn
const THUMB_WIDTH = 240;
const MAX_CANVAS_WIDTH = 4600;
const FLASH_MS = 1200;
const ZOOM_MIN = 0.4;
const ZOOM_MAX = 4;
const ZOOM_STEP = 1.2;
const EMBEDDED_FILES = new TextEncoder().encode('EmbeddedFiles');

// Per-document view state that is not part of S: the wrappers in page order and the
// controller whose abort removes this document's listeners.
let wraps = [];
let listeners = null;

/** Opens PDF bytes: the container is read while the engine opens its own copy. */
export async function openPdf(nameOrBytes, maybeBytes) {
  const bytes = maybeBytes ?? nameOrBytes;
  S.bytes = bytes;
  const token = openToken();
  const isLive = () => isCurrent(token);

  // The engine parses in its worker while the container is read here; both answers are
  // in hand before anything is shown. The engine may take over (detach) the buffer it is
  // handed, so it gets a copy: S.bytes must stay whole for saving, repair and export.
  const engineOpen = lib.pdfjs.getDocument({ data: bytes.slice() }).promise
    .then((doc) => ({ doc }), (error) => ({ error }));
  let zelRead = mayHoldFiles(bytes) ? readContainer(bytes) : null;
  const { doc, error: engineError } = await engineOpen;
  if (!zelRead && (engineError || await engineSeesFiles(doc))) zelRead = readContainer(bytes);
  const zel = await zelRead;
  if (!isLive()) {
    doc?.destroy();
    return;
  }
  S.zel = zel;
  if (doc) {
    S.doc = doc;
    S.numPages = doc.numPages;
  }

  if (engineError && !zel) {
    S.damaged = true;
    showDamagedNotice(engineError);
    setBadge('bad', 'damaged');
    showRepairButton();
    return;
  }
  if (!engineError) {
    // The panel takes its column before the pages measure the content area, or they
    // would be laid out wider than the room left to them.
    if (zel) $('sidebar').classList.add('visible');
    await layoutPages();
    if (!isLive()) return;
    S.isPdf = true;
    show('markupBtn', true);
  }
  if (zel) await renderZelPanel();
}

const readContainer = (bytes) => lib.zel.readZel(bytes).catch(() => null);

/** The embedded-files name appears literally, so the file may hold a data layer. */
function mayHoldFiles(bytes) {
  return lib.zel.indexOfBytes(bytes, EMBEDDED_FILES) !== -1;
}

/**
 * Whether the engine found an embedded-files tree: the name can also sit in a compressed
 * object stream, out of sight of the byte scan. Unknown counts as yes.
 */
async function engineSeesFiles(doc) {
  try {
    return (await doc.getAttachments()) !== null;
  } catch {
    return true;
  }
}

function showDamagedNotice(error) {
  showPanel(`<h2 class="damagedTitle">File is damaged</h2>
    <p class="damagedMsg">${esc(errorText(error))}</p>
    <p class="damagedHint">If this is a ZEL file, repair can rebuild it from its recovery layer.</p>`,
  'damagedNotice');
}

/** Builds wrappers, thumbnails and observers for S.doc. */
export async function layoutPages() {
  const doc = S.doc;
  const content = $('content');
  const thumbs = $('thumbs');
  content.replaceChildren();
  thumbs.replaceChildren();
  thumbs.classList.add('visible');

  const first = await doc.getPage(1);
  if (S.doc !== doc) return;
  const { width, height } = first.getViewport({ scale: 1 });
  S.dims = [];
  for (let i = 1; i <= S.numPages; i++) S.dims[i] = { width, height };
  S.baseW = Math.min(content.clientWidth - 60, 1100);

  wraps = [];
  const pageStrip = document.createDocumentFragment();
  for (let i = 1; i <= S.numPages; i++) {
    const wrap = document.createElement('div');
    wrap.className = 'pageWrap';
    wrap.dataset.page = i;
    sizeWrap(wrap, i);
    const num = document.createElement('div');
    num.className = 'pageNum';
    num.textContent = i;
    const layer = document.createElement('div');
    layer.className = 'annoLayer';
    layer.dataset.page = i;
    if (S.tool) layer.classList.add('armed');
    wrap.append(num, layer);
    attachMarkupHandlers(layer, i);
    wraps.push(wrap);
    if (i === 1) {
      // Page 1 is in view at the top: the engine prepares it while the rest is built.
      content.append(wrap);
      renderPage(1, wrap);
    } else {
      pageStrip.append(wrap);
    }
  }
  content.append(pageStrip);

  listeners?.abort();
  listeners = new AbortController();
  const { signal } = listeners;
  thumbs.addEventListener('click', (ev) => {
    const thumb = ev.target.closest('.thumb');
    if (thumb) scrollToPage(Number(thumb.dataset.page), false);
  }, { signal });
  let scrollQueued = false;
  content.addEventListener('scroll', () => {
    if (scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      if (S.doc === doc) markCurrentThumb();
    });
  }, { passive: true, signal });

  S.obs = new IntersectionObserver(onPageVisibility, {
    root: content, rootMargin: `${BAND_PX}px 0px ${BAND_PX}px 0px`,
  });
  for (const wrap of wraps) S.obs.observe(wrap);
  const thumbObs = new IntersectionObserver(onThumbVisibility, {
    root: thumbs, rootMargin: `${THUMB_BAND_PX}px 0px ${THUMB_BAND_PX}px 0px`,
  });
  S.thumbObs = thumbObs;

  // The first pages start at once rather than when the observer first reports; the next
  // frame asks again, once layout has surely settled.
  renderVisible();
  requestAnimationFrame(() => {
    if (S.doc === doc) renderVisible();
  });
  // The thumbnail strip waits until the first page, which the user is waiting for, is drawn.
  const firstDrawn = wraps[0]?._done ?? Promise.resolve();
  firstDrawn.finally(() => {
    if (S.thumbObs !== thumbObs) return;
    thumbs.append(thumbStrip(S.numPages));
    for (const thumb of thumbs.children) thumbObs.observe(thumb);
    markCurrentThumb();
  });
  renderAnnos();
}

/** One empty thumbnail per page: a canvas and the page number. */
function thumbStrip(count) {
  const strip = document.createDocumentFragment();
  for (let i = 1; i <= count; i++) {
    const thumb = document.createElement('div');
    thumb.className = 'thumb';
    thumb.dataset.page = i;
    const tn = document.createElement('div');
    tn.className = 'tn';
    tn.textContent = i;
    thumb.append(document.createElement('canvas'), tn);
    strip.append(thumb);
  }
  return strip;
}

function onPageVisibility(entries) {
  const doc = S.doc;
  for (const entry of entries) {
    const wrap = entry.target;
    const i = Number(wrap.dataset.page);
    wrap._inBand = entry.isIntersecting;
    if (entry.isIntersecting) {
      // Pages that a fast scroll carries through the band within the settle time are
      // never fetched nor drawn; the others are asked for once it has passed.
      setTimeout(() => {
        if (S.doc === doc && wrap._inBand) renderPage(i, wrap);
      }, RENDER_SETTLE_MS);
    } else if (S.rendered.has(i)) {
      S.rendered.delete(i);
      releasePage(wrap, { freeEngineData: true });
    }
  }
}

function onThumbVisibility(entries) {
  for (const entry of entries) {
    if (entry.isIntersecting) renderThumb(Number(entry.target.dataset.page), entry.target);
  }
}

/** Width from baseW and zoom; height from the page's proportions as known so far. */
export function sizeWrap(wrap, i) {
  const w = S.baseW * S.zoom;
  const dim = S.dims[i];
  wrap.style.width = `${w}px`;
  wrap.style.height = `${(w * dim.height) / dim.width}px`;
}

/**
 * Takes a page back to laid out: cancels its render and drops canvas and text layer; a
 * page leaving the band also lets the engine free its cached drawing data. Bumping the generation tells a
 * render still in flight for this wrapper that it no longer owns the page.
 */
function releasePage(wrap, { freeEngineData = false } = {}) {
  wrap._gen = (wrap._gen ?? 0) + 1;
  if (wrap._task) {
    try {
      wrap._task.cancel();
    } catch {
      // a finished task cannot be cancelled; nothing to undo
    }
    wrap._task = null;
  }
  dropDrawing(wrap);
  wrap._done = null;
  if (freeEngineData) {
    wrap._page?.cleanup();
    wrap._page = null;
  }
}

function dropDrawing(wrap) {
  for (const node of wrap.querySelectorAll(':scope > canvas.page, :scope > .textLayer')) {
    if (node.tagName === 'CANVAS') node.width = node.height = 0; // frees the bitmap now
    node.remove();
  }
}

/** Renders page i's canvas and text layer at the current zoom. */
export function renderPage(i, wrap) {
  if (S.rendered.get(i) === S.zoom) return wrap._done ?? Promise.resolve();
  const myZoom = S.zoom;
  S.rendered.set(i, myZoom);
  if (wrap._task) {
    try {
      wrap._task.cancel();
    } catch {
      // already finished
    }
    wrap._task = null;
  }
  const gen = (wrap._gen ?? 0) + 1;
  wrap._gen = gen;
  wrap._done = inView(wrap)
    ? trackVisible(drawPage(i, wrap, myZoom, gen))
    : afterVisible().then(() => drawPage(i, wrap, myZoom, gen));
  return wrap._done;
}

// Pages in the visible area are drawn before those that are only near it: the engine's
// worker and this thread then spend themselves first on what the user is looking at.
const visibleRenders = new Set();

function trackVisible(render) {
  visibleRenders.add(render);
  render.finally(() => visibleRenders.delete(render));
  return render;
}

function afterVisible() {
  return Promise.allSettled([...visibleRenders]);
}

function inView(wrap) {
  const area = $('content').getBoundingClientRect();
  const box = wrap.getBoundingClientRect();
  return box.bottom > area.top && box.top < area.bottom;
}

async function drawPage(i, wrap, myZoom, gen) {
  const doc = S.doc;
  const owns = () => S.doc === doc && wrap._gen === gen;
  try {
    const page = await doc.getPage(i);
    if (!owns() || S.zoom !== myZoom) {
      if (S.rendered.get(i) === myZoom && wrap._gen === gen) S.rendered.delete(i);
      return;
    }
    wrap._page = page;
    const base = page.getViewport({ scale: 1 });
    S.dims[i] = { width: base.width, height: base.height };
    sizeWrap(wrap, i);
    buildFormFields(page, i, wrap);

    const cssScale = (S.baseW * myZoom) / base.width;
    const pixelRatio = Math.max(window.devicePixelRatio || 1, 2);
    const renderScale = Math.min(cssScale * pixelRatio, MAX_CANVAS_WIDTH / base.width);
    const viewport = page.getViewport({ scale: renderScale });

    dropDrawing(wrap);
    const canvas = document.createElement('canvas');
    canvas.className = 'page';
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);

    // Drawn off the page and shown whole: no half-drawn page, and no repaint of a large
    // canvas between the engine's drawing steps.
    const task = page.render({ canvasContext: canvas.getContext('2d'), viewport });
    wrap._task = task;
    try {
      await task.promise;
    } finally {
      if (wrap._task === task) wrap._task = null;
    }
    if (!owns() || S.zoom !== myZoom) {
      canvas.width = canvas.height = 0;
      return;
    }
    dropDrawing(wrap);
    wrap.append(canvas);

    await drawTextLayer(page, wrap, cssScale, owns);
  } catch (e) {
    if (e?.name === 'RenderingCancelledException') return;
    if (wrap._gen === gen && S.rendered.get(i) === myZoom) {
      S.rendered.delete(i);
      dropDrawing(wrap);
    }
    console.warn('page render failed', i, e);
  }
}

async function drawTextLayer(page, wrap, cssScale, owns) {
  const box = document.createElement('div');
  box.className = 'textLayer';
  box.style.setProperty('--scale-factor', String(cssScale));
  wrap.append(box);
  try {
    const layer = new lib.pdfjs.TextLayer({
      textContentSource: page.streamTextContent(),
      container: box,
      viewport: page.getViewport({ scale: cssScale }),
    });
    await layer.render();
  } catch {
    // The page stays drawn, only without selectable text.
  }
  if (!owns()) box.remove();
}

/** Renders page i's thumbnail once; a failure leaves it blank for the document's life. */
export async function renderThumb(i, el) {
  if (S.thumbRendered.has(i)) return;
  S.thumbRendered.add(i);
  try {
    const page = await S.doc.getPage(i);
    const scale = THUMB_WIDTH / page.getViewport({ scale: 1 }).width;
    const viewport = page.getViewport({ scale });
    const canvas = el.querySelector('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
    page.cleanup(); // a no-op while the page itself is being drawn
  } catch {
    // stays blank
  }
}

/** Asks for every page whose wrapper lies within the band around the visible area. */
export function renderVisible() {
  const content = $('content');
  if (!content || !wraps.length) return;
  const area = content.getBoundingClientRect();
  const low = area.top - BAND_PX;
  const high = area.bottom + BAND_PX;
  // Wrappers are stacked in page order: find the first one that reaches into the band.
  let lo = 0;
  let hi = wraps.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (wraps[mid].getBoundingClientRect().bottom < low) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < wraps.length; k++) {
    const box = wraps[k].getBoundingClientRect();
    if (box.top > high) break;
    renderPage(k + 1, wraps[k]);
  }
}

/** Marks the thumbnail of the page under the line a third down the content area. */
export function markCurrentThumb() {
  const content = $('content');
  if (!content || !wraps.length) return;
  const area = content.getBoundingClientRect();
  const line = area.top + content.clientHeight / 3;
  let lo = 0;
  let hi = wraps.length; // first wrapper whose top lies below the line
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (wraps[mid].getBoundingClientRect().top <= line) lo = mid + 1;
    else hi = mid;
  }
  const current = Math.max(lo, 1);
  for (const thumb of $('thumbs').querySelectorAll('.thumb.current')) {
    if (Number(thumb.dataset.page) !== current) thumb.classList.remove('current');
  }
  $('thumbs').children[current - 1]?.classList.add('current');
}

/** Brings page i to the top of the content area; `flash` outlines it for a moment. */
export function scrollToPage(i, flash) {
  const wrap = wraps[i - 1];
  if (!wrap) return;
  wrap.scrollIntoView({ block: 'start' });
  if (!flash) return;
  // A page flashed again while still flashing starts a fresh flash.
  clearTimeout(wrap._flashTimer);
  if (wrap.classList.contains('flash')) wrap.classList.remove('flash');
  wrap.classList.add('flash');
  wrap._flashTimer = setTimeout(() => wrap.classList.remove('flash'), FLASH_MS);
}

/** Clamps and applies a zoom factor; every page goes back to laid out. */
export function setZoom(z) {
  S.zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
  $('zoomPct').textContent = `${Math.round(S.zoom * 100)}%`;
  if (!wraps.length) return;
  S.rendered.clear();
  wraps.forEach((wrap, k) => {
    sizeWrap(wrap, k + 1);
    releasePage(wrap);
  });
  const doc = S.doc;
  requestAnimationFrame(() => {
    if (S.doc === doc) renderVisible();
  });
  renderAnnos();
  renderPending();
  scaleFormFonts();
}

async function printDocument() {
  if (!S.isPdf || !wraps.length) {
    window.print();
    return;
  }
  const doc = S.doc;
  toast('Preparing pages for print…');
  for (let k = 0; k < wraps.length; k++) {
    await renderPage(k + 1, wraps[k]);
    if (S.doc !== doc) return;
  }
  window.print();
}

/** Wires the zoom buttons, Print and Repair (once, at start-up). */
export function wirePdfView() {
  $('zoomIn').addEventListener('click', () => setZoom(S.zoom * ZOOM_STEP));
  $('zoomOut').addEventListener('click', () => setZoom(S.zoom / ZOOM_STEP));
  $('zoomFit').addEventListener('click', () => setZoom(1));
  $('printBtn').addEventListener('click', () => printDocument());
  wireRepair();
}

/** Ends the open document's view: observers, listeners, renders and the engine document. */
export function closePdf() {
  S.obs?.disconnect();
  S.thumbObs?.disconnect();
  S.obs = null;
  S.thumbObs = null;
  listeners?.abort();
  listeners = null;
  for (const wrap of wraps) {
    wrap._gen = (wrap._gen ?? 0) + 1;
    try {
      wrap._task?.cancel();
    } catch {
      // finished
    }
  }
  wraps = [];
  S.rendered.clear();
  S.thumbRendered.clear();
  const doc = S.doc;
  S.doc = null;
  doc?.destroy();
}
