// PDF view benchmark on a generated 1,000-page text PDF in Chromium:
//  1. open → first page's canvas drawn, against a floor measured in the same run (the engine
//     alone in a bare page: open the document, render page 1 at the same size);
//  2. scrolling from the first page to the last: most page canvases alive at once, and the
//     JS heap after returning to page 1 against the heap before scrolling;
//  3. the first search over every page: time and pages per second.
// Usage: node bench/pdf-view.mjs [pages=1000] [runs=5]   (needs build/web: scripts/build)
import { launch, serveWeb, openApp } from '../tests/page/helpers.mjs';
import { numberedPdf } from '../tests/page/pdf-fixtures.mjs';

const PAGES = Number(process.argv[2] ?? 1000);
const RUNS = Number(process.argv[3] ?? 5);
const VIEWPORT = { width: 1280, height: 860 };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const lines = (n) => Array.from({ length: 30 }, (_, k) => `Line ${k + 1} of page ${n}: the quick brown fox jumps over the lazy dog.`);

const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><body><canvas id="c"></canvas>
<script type="module">
  const pdfjs = await import('./vendor/pdf.min.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = new URL('./vendor/pdf.worker.min.mjs', location.href).href;
  window.floor = async (data, cssWidth) => {
    const t0 = performance.now();
    const doc = await pdfjs.getDocument({ data }).promise;
    const page = await doc.getPage(1);
    const scale = (cssWidth * 2) / page.getViewport({ scale: 1 }).width;
    const viewport = page.getViewport({ scale });
    const canvas = document.getElementById('c');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
    return performance.now() - t0;
  };
  window.ready = true;
</script>`;

/** Sends the PDF into the page once, kept as window.benchPdf. */
async function loadBytes(page, bytes) {
  const b64 = Buffer.from(bytes).toString('base64');
  await page.evaluate((data) => {
    window.benchPdf = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  }, b64);
}

async function measureFloor(browser, origin, bytes, cssWidth) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.route(`${origin}/bench-floor.html`, (route) => route.fulfill({
    status: 200, contentType: 'text/html', body: FLOOR_PAGE,
  }));
  const page = await context.newPage();
  await page.goto(`${origin}/bench-floor.html`);
  await page.waitForFunction(() => window.ready);
  await loadBytes(page, bytes);
  const ms = await page.evaluate((w) => window.floor(window.benchPdf.slice(), w), cssWidth);
  await context.close();
  return ms;
}

/** Opens the PDF through the router; time until page 1's canvas has been drawn. */
async function measureOpen(browser, origin, bytes) {
  const app = await openApp(browser, origin, { viewport: VIEWPORT });
  await loadBytes(app.page, bytes);
  const result = await app.page.evaluate(async () => {
    const { openBytes } = await import('./router.js');
    const { S } = await import('./state.js');
    const content = document.getElementById('content');
    // Page 1's canvas is drawn once it is on the page and no render task holds it.
    const drawn = new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        const wrap = content.querySelector('.pageWrap[data-page="1"]');
        if (!wrap?.querySelector('canvas.page')) return;
        watch.disconnect();
        (wrap._task?.promise ?? Promise.resolve()).then(() => resolve(performance.now()));
      });
      watch.observe(content, { childList: true, subtree: true });
    });
    const t0 = performance.now();
    openBytes('bench.pdf', window.benchPdf.slice());
    const t1 = await drawn;
    return { ms: t1 - t0, cssWidth: S.baseW };
  });
  return { ...result, app };
}

async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

/** Scrolls page by page to the end and back; most canvases alive and heap before/after. */
async function measureScroll(app) {
  const { page, context } = app;
  const cdp = await context.newCDPSession(page);
  await page.waitForFunction(() => document.querySelector('.pageWrap[data-page="1"] .textLayer span'));
  await page.$eval('#content', (c) => { c.style.scrollBehavior = 'auto'; });
  await page.evaluate(() => {
    window.maxCanvases = 0;
    new MutationObserver(() => {
      const n = document.querySelectorAll('#content canvas.page').length;
      if (n > window.maxCanvases) window.maxCanvases = n;
    }).observe(document.getElementById('content'), { childList: true, subtree: true });
  });
  const scrollThrough = () => page.evaluate(async () => {
    const content = document.getElementById('content');
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    // One screen per frame: a brisk scroll, as with a dragged scroll bar.
    while (content.scrollTop + content.clientHeight < content.scrollHeight - 1) {
      content.scrollTop += content.clientHeight;
      await frame();
    }
    await new Promise((r) => setTimeout(r, 1000));
    content.scrollTop = 0;
  });
  const settle = async () => {
    await page.waitForFunction(() => document.querySelector('.pageWrap[data-page="1"] .textLayer span'));
    await page.waitForTimeout(1500);
  };
  const before = await heapUsed(cdp);
  await scrollThrough();
  await settle();
  const after = await heapUsed(cdp);
  // A second pass tells lasting growth (a leak) from what the engine keeps once per page.
  await scrollThrough();
  await settle();
  const again = await heapUsed(cdp);
  const maxCanvases = await page.evaluate(() => window.maxCanvases);
  return { before, after, again, maxCanvases };
}

async function measureSearch(page) {
  return page.evaluate(async () => {
    const { doSearch } = await import('./search.js');
    const { S } = await import('./state.js');
    document.getElementById('searchBox').value = 'lazy dog';
    const t0 = performance.now();
    await doSearch();
    return { ms: performance.now() - t0, pages: S.numPages, matches: S.matches.length };
  });
}

const server = await serveWeb();
const browser = await launch();
try {
  console.log(`generating a ${PAGES}-page PDF…`);
  const bytes = await numberedPdf(PAGES, lines);
  console.log(`${(bytes.length / 1048576).toFixed(1)} MB`);

  // Viewer and floor alternate, in turn first, so that load on the machine hits both alike.
  const opens = [];
  const floors = [];
  let last = null;
  let cssWidth = 1100;
  for (let run = 0; run < RUNS; run++) {
    if (run % 2) floors.push(await measureFloor(browser, server.origin, bytes, cssWidth));
    const open = await measureOpen(browser, server.origin, bytes);
    opens.push(open.ms);
    cssWidth = open.cssWidth;
    if (run % 2 === 0) floors.push(await measureFloor(browser, server.origin, bytes, cssWidth));
    if (last) await last.app.context.close();
    last = open;
  }
  const openMs = median(opens);
  const floorMs = median(floors);
  const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  console.log(`open → first page drawn: median ${openMs.toFixed(0)} ms (runs ${fmt(opens)})`);
  console.log(`floor (engine alone):    median ${floorMs.toFixed(0)} ms (runs ${fmt(floors)})`);
  console.log(`ratio of medians: ${(openMs / floorMs).toFixed(2)}× (target ≤ 1.25×)`);

  const scroll = await measureScroll(last.app);
  const mb = (b) => `${(b / 1048576).toFixed(2)} MB`;
  const pct = (a, b) => `${(((a - b) / b) * 100).toFixed(1)} %`;
  console.log(`scroll 1 → ${PAGES} → 1, twice: at most ${scroll.maxCanvases} page canvases alive (target ≤ 12)`);
  console.log(`JS heap: ${mb(scroll.before)} before, ${mb(scroll.after)} after the first pass (${pct(scroll.after, scroll.before)}, target within 10 %), ${mb(scroll.again)} after the second (${pct(scroll.again, scroll.after)})`);

  const search = await measureSearch(last.app.page);
  console.log(`first search: ${search.ms.toFixed(0)} ms over ${search.pages} pages, ${(search.pages / (search.ms / 1000)).toFixed(0)} pages/s, ${search.matches} matches`);
  await last.app.context.close();
} finally {
  await browser.close();
  await server.close();
}
