// The PDF page view in Chromium: lazy rendering, zoom, page sizes, release of far pages,
// printing and the damaged-file notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseFile, useWebApp } from './helpers.mjs';
import { makePdf, numberedPdf } from './pdf-fixtures.mjs';

const web = useWebApp();

async function openPdfFile(bytes, name = 'doc.pdf', options = {}) {
  const app = await web.open(options);
  await chooseFile(app.page, name, bytes);
  await app.page.waitForSelector('.pageWrap[data-page="1"] > canvas.page');
  // The viewer state, for the synchronous wait conditions below.
  await app.page.evaluate(async () => { window.viewerState = (await import('./state.js')).S; });
  return app;
}

/** Per page: its canvas widths, whether it has a text layer with spans, and its box. */
function pageStates(page) {
  return page.evaluate(async () => {
    const { S } = await import('./state.js');
    return {
      baseW: S.baseW,
      zoom: S.zoom,
      pages: [...document.querySelectorAll('.pageWrap')].map((w) => ({
        canvases: [...w.querySelectorAll('canvas.page')].map((c) => c.width),
        text: w.querySelectorAll('.textLayer span').length > 0,
        width: parseFloat(w.style.width),
        height: parseFloat(w.style.height),
      })),
    };
  });
}

/** Waits until every page in the band is drawn at the current zoom with its text layer. */
function waitSettled(page) {
  return page.waitForFunction(() => {
    const S = window.viewerState;
    const area = document.getElementById('content').getBoundingClientRect();
    const wraps = [...document.querySelectorAll('.pageWrap')];
    return wraps.every((w) => {
      const box = w.getBoundingClientRect();
      const inBand = box.bottom >= area.top - 900 && box.top <= area.bottom + 900;
      if (!inBand) return true;
      const canvas = w.querySelector('canvas.page');
      const want = Math.floor(Math.min(S.baseW * S.zoom * 2, 4600));
      return canvas && canvas.width === want && w.querySelector('.textLayer span')
        && S.rendered.get(Number(w.dataset.page)) === S.zoom;
    });
  }, null, { polling: 100 });
}

test('pages draw at twice their CSS size with a text layer and thumbnails', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(4), 'four.pdf', {
    viewport: { width: 1280, height: 860 },
  });
  try {
    await waitSettled(page);
    const state = await pageStates(page);
    assert.equal(state.baseW, Math.min(await page.$eval('#content', (c) => c.clientWidth) - 60, 1100));
    const first = state.pages[0];
    assert.equal(first.width, state.baseW);
    assert.equal(first.canvases.length, 1);
    // Device pixel ratio 1 here: drawn at twice the CSS width.
    assert.equal(first.canvases[0], Math.floor(state.baseW * 2));
    assert.equal(Math.round(first.height), Math.round((state.baseW * 792) / 612));
    const text = await page.textContent('.pageWrap[data-page="1"] .textLayer');
    assert.match(text, /This is page 1 of 4/);
    await page.waitForFunction(() => document.querySelectorAll('.thumb canvas[width="240"]').length === 4);
    assert.equal(await page.isVisible('#markupBtn'), true);
    assert.equal(await page.$eval('.thumb[data-page="1"]', (t) => t.classList.contains('current')), true);

    // A thumbnail click brings its page to the top and marks it as current.
    await page.click('.thumb[data-page="3"]');
    await page.waitForFunction(() => {
      const area = document.getElementById('content').getBoundingClientRect();
      const top = document.querySelector('.pageWrap[data-page="3"]').getBoundingClientRect().top;
      return Math.abs(top - area.top) < 2
        && document.querySelector('.thumb[data-page="3"]').classList.contains('current')
        && document.querySelectorAll('.thumb.current').length === 1;
    });
  } finally {
    await context.close();
  }
});

test('zoom steps by 1.2 between 40% and 400% and redraws pages at the new size', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(3));
  try {
    const labels = [];
    for (let k = 0; k < 9; k++) {
      await page.click('#zoomIn');
      labels.push(await page.textContent('#zoomPct'));
    }
    assert.deepEqual(labels, ['120%', '144%', '173%', '207%', '249%', '299%', '358%', '400%', '400%']);
    await waitSettled(page);
    let state = await pageStates(page);
    assert.equal(state.pages[0].width, state.baseW * 4);
    assert.deepEqual(state.pages[0].canvases, [4600], 'the 4,600 px cap applies at 400%');

    await page.click('#zoomOut');
    assert.equal(await page.textContent('#zoomPct'), '333%');
    await page.click('#zoomFit');
    const out = [];
    for (let k = 0; k < 6; k++) {
      await page.click('#zoomOut');
      out.push(await page.textContent('#zoomPct'));
    }
    assert.deepEqual(out, ['83%', '69%', '58%', '48%', '40%', '40%']);
    await waitSettled(page);
    state = await pageStates(page);
    assert.equal(state.pages[0].width, state.baseW * 0.4);
    assert.deepEqual(state.pages[0].canvases, [Math.floor(state.baseW * 0.4 * 2)]);
  } finally {
    await context.close();
  }
});

test('rapid zoom clicks leave only canvases of the last zoom, each with its text layer', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(8));
  try {
    await waitSettled(page);
    // Clicks in one go, without waiting for any render in between.
    await page.evaluate(() => {
      for (const id of ['zoomIn', 'zoomIn', 'zoomOut', 'zoomIn', 'zoomIn', 'zoomIn']) {
        document.getElementById(id).click();
      }
    });
    assert.equal(await page.textContent('#zoomPct'), '207%');
    await waitSettled(page);
    await page.waitForTimeout(400); // any stale render would have landed by now
    const state = await pageStates(page);
    const want = Math.floor(Math.min(state.baseW * state.zoom * 2, 4600));
    for (const [k, p] of state.pages.entries()) {
      assert.ok(p.canvases.length <= 1, `page ${k + 1} holds one canvas at most`);
      if (p.canvases.length) assert.equal(p.canvases[0], want, `page ${k + 1} drawn at the last zoom`);
      if (p.canvases.length) assert.ok(p.text, `page ${k + 1} has its text layer`);
      assert.ok(Math.abs(p.width - state.baseW * state.zoom) < 0.01, `page ${k + 1} width`);
    }
  } finally {
    await context.close();
  }
});

test('zoom buttons with no PDF open change only the label', async () => {
  const { page, context, errors } = await web.open();
  try {
    await page.click('#zoomIn');
    await page.click('#zoomIn');
    assert.equal(await page.textContent('#zoomPct'), '144%');
    assert.equal(await page.isVisible('#drop'), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a page far out of view gives its canvas up and is drawn again when it returns', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(30));
  try {
    await waitSettled(page);
    await page.$eval('#content', (c) => { c.style.scrollBehavior = 'auto'; c.scrollTop = c.scrollHeight; });
    await page.waitForFunction(() => !document.querySelector('.pageWrap[data-page="1"] canvas'));
    await waitSettled(page);
    let state = await pageStates(page);
    assert.equal(state.pages[29].canvases.length, 1);
    assert.equal(state.pages[0].text, false, 'the text layer goes with the canvas');
    assert.ok(state.pages.filter((p) => p.canvases.length).length <= 6);
    assert.equal(await page.$eval('.thumb[data-page="30"]', (t) => t.classList.contains('current')), true);

    await page.$eval('#content', (c) => { c.scrollTop = 0; });
    await page.waitForSelector('.pageWrap[data-page="1"] canvas.page');
    await waitSettled(page);
    state = await pageStates(page);
    assert.equal(state.pages[29].canvases.length, 0);
    assert.ok(state.pages[0].text);
  } finally {
    await context.close();
  }
});

test('pages keep page 1 proportions until they are first drawn, then take their own', async () => {
  const pages = Array.from({ length: 12 }, (_, k) => ({
    lines: [`page ${k + 1}`], size: k === 9 ? [792, 612] : [612, 792],
  }));
  const { page, context } = await openPdfFile(await makePdf(pages));
  try {
    let state = await pageStates(page);
    const tall = state.pages[0].height;
    assert.equal(state.pages[9].height, tall, 'not drawn yet: page 1 proportions');
    await page.$eval('.pageWrap[data-page="10"]', (w) => w.scrollIntoView({ block: 'start' }));
    await page.waitForSelector('.pageWrap[data-page="10"] canvas.page');
    state = await pageStates(page);
    assert.equal(state.pages[9].width, state.pages[0].width, 'every page keeps the same width');
    assert.equal(Math.round(state.pages[9].height), Math.round((state.baseW * 612) / 792));
    assert.equal(state.pages[8].height, tall);
  } finally {
    await context.close();
  }
});

test('print renders every page, also those never scrolled to, before printing', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(15));
  try {
    await page.evaluate(() => {
      window.printedWith = null;
      window.print = () => {
        window.printedWith = [...document.querySelectorAll('.pageWrap')]
          .map((w) => w.querySelector('canvas.page')?.width ?? 0);
      };
    });
    await page.click('#printBtn');
    assert.equal(await page.textContent('#toast'), 'Preparing pages for print…');
    await page.waitForFunction(() => window.printedWith);
    const widths = await page.evaluate(() => window.printedWith);
    assert.equal(widths.length, 15);
    assert.ok(widths.every((w) => w > 0), `all pages drawn: ${widths}`);
  } finally {
    await context.close();
  }
});

test('a file the engine cannot open shows the damaged notice and the Repair button', async () => {
  const { page, context } = await web.open();
  try {
    await chooseFile(page, 'broken.pdf', '%PDF-1.7\n<<< this is not a pdf >>>\n');
    await page.waitForSelector('.damagedTitle');
    assert.equal(await page.textContent('.damagedTitle'), 'File is damaged');
    assert.ok((await page.textContent('.damagedMsg')).length > 0, 'the engine message is shown');
    assert.equal(await page.textContent('.damagedHint'),
      'If this is a ZEL file, repair can rebuild it from its recovery layer.');
    assert.deepEqual(await page.$$eval('#badges .badge', (b) => b.map((x) => [x.className, x.textContent])),
      [['badge bad', 'damaged']]);
    assert.equal(await page.isVisible('#repairBtn'), true);
    assert.equal(await page.isVisible('#markupBtn'), false);
    assert.equal(await page.$$eval('.pageWrap', (w) => w.length), 0);
    assert.equal(await page.isVisible('#sidebar'), false);
  } finally {
    await context.close();
  }
});
