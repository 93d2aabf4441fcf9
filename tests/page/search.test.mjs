// Document search in Chromium: typing pause, stepping across pages, the per-page cap, the
// single index build and the last query winning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseFile, useWebApp } from './helpers.mjs';
import { makePdf, numberedPdf } from './pdf-fixtures.mjs';

const web = useWebApp();

async function openPdfFile(bytes, name = 'doc.pdf') {
  const app = await web.open();
  await chooseFile(app.page, name, bytes);
  await app.page.waitForSelector('.pageWrap[data-page="1"] > canvas.page');
  await app.page.$eval('#content', (c) => { c.style.scrollBehavior = 'auto'; });
  return app;
}

/** Records every page that starts flashing, in order, into window.flashes. */
function recordFlashes(page) {
  return page.evaluate(() => {
    window.flashes = [];
    new MutationObserver((records) => {
      for (const r of records) {
        const wasFlashing = (r.oldValue || '').split(' ').includes('flash');
        if (!wasFlashing && r.target.classList.contains('flash')) {
          window.flashes.push(Number(r.target.dataset.page));
        }
      }
    }).observe(document.getElementById('content'), {
      subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true,
    });
  });
}

/** The search information, the page at the top of the content area and the flashes so far. */
function viewState(page) {
  return page.evaluate(() => {
    const area = document.getElementById('content').getBoundingClientRect();
    const atTop = [...document.querySelectorAll('.pageWrap')]
      .find((w) => Math.abs(w.getBoundingClientRect().top - area.top) < 2);
    return {
      info: document.getElementById('searchInfo').textContent,
      top: atTop ? Number(atTop.dataset.page) : null,
      flashes: window.flashes ?? [],
    };
  });
}

test('matches on pages 2 and 5: Enter, Shift+Enter and the buttons step and wrap', async () => {
  const pdf = await numberedPdf(7, (i) => (i === 2 || i === 5 ? ['Total due: INVOICE 2291'] : []));
  const { page, context } = await openPdfFile(pdf);
  try {
    await recordFlashes(page);
    await page.fill('#searchBox', 'invoice');
    await page.waitForFunction(() => document.getElementById('searchInfo').textContent === '1 / 2');
    assert.deepEqual(await viewState(page), { info: '1 / 2', top: 2, flashes: [2] });

    const steps = [
      ['Enter', '2 / 2', 5], ['Enter', '1 / 2', 2], ['Shift+Enter', '2 / 2', 5],
      ['#nextMatch', '1 / 2', 2], ['#prevMatch', '2 / 2', 5],
    ];
    for (const [action, info, top] of steps) {
      if (action.startsWith('#')) await page.click(action);
      else await page.press('#searchBox', action);
      const state = await viewState(page);
      assert.equal(state.info, info, action);
      assert.equal(state.top, top, action);
      assert.equal(state.flashes.at(-1), top, `${action} flashes page ${top}`);
    }
    assert.equal((await viewState(page)).flashes.length, 6, 'every step flashes');
    // The flash ends after 1.2 s.
    await page.waitForFunction(() => !document.querySelector('.pageWrap.flash'));
  } finally {
    await context.close();
  }
});

test('queries: case, blanks, no hit, overlapping hits and at most 50 per page', async () => {
  const crowded = Array.from({ length: 12 }, () => 'tick tick tick tick tick tick tick tick tick tick');
  const pdf = await makePdf([
    { lines: crowded }, // 120 occurrences of "tick"
    { lines: ['aaa', 'Separate words'] },
  ]);
  const { page, context } = await openPdfFile(pdf);
  try {
    const search = async (query) => page.evaluate(async (q) => {
      const box = document.getElementById('searchBox');
      box.value = q;
      const { doSearch } = await import('./search.js');
      const { S } = await import('./state.js');
      await doSearch();
      return { info: document.getElementById('searchInfo').textContent, matches: S.matches };
    }, query);

    let result = await search('TICK');
    assert.equal(result.matches.length, 50);
    assert.equal(result.info, '1 / 50');
    result = await search('aa');
    assert.deepEqual(result.matches, [2, 2], 'aa occurs twice in aaa');
    result = await search('   ');
    assert.deepEqual(result, { info: '', matches: [] });
    result = await search('zebra');
    assert.deepEqual(result, { info: 'none', matches: [] });
  } finally {
    await context.close();
  }
});

test('typing waits for a 350 ms pause; the index is built once and the last query wins', async () => {
  const pdf = await numberedPdf(60, (i) => (i % 20 === 0 ? ['milestone'] : []));
  const { page, context } = await openPdfFile(pdf);
  try {
    await page.evaluate(async () => {
      const { S } = await import('./state.js');
      const probe = await S.doc.getPage(1);
      const proto = Object.getPrototypeOf(probe);
      const original = proto.getTextContent;
      window.textReads = 0;
      proto.getTextContent = function counted(...args) {
        window.textReads++;
        return original.apply(this, args);
      };
    });
    // Two searches while the index is still being built: the second waits for the first
    // one's build instead of starting its own, and only its matches are shown.
    const result = await page.evaluate(async () => {
      const { S } = await import('./state.js');
      const { doSearch } = await import('./search.js');
      const box = document.getElementById('searchBox');
      box.value = 'page 7 of';
      const first = doSearch();
      box.value = 'milestone';
      const second = doSearch();
      await Promise.all([first, second]);
      return { reads: window.textReads, matches: S.matches, info: box.nextElementSibling.textContent };
    });
    assert.equal(result.reads, 60, 'each page read once');
    assert.deepEqual(result.matches, [20, 40, 60]);
    assert.equal(result.info, '1 / 3');
    assert.equal((await viewState(page)).top, 20);

    // Keystrokes start no search until the typing has paused for 350 ms.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60000);
    await page.fill('#searchBox', '');
    await page.type('#searchBox', 'page 1');
    await page.clock.runFor(340);
    assert.equal(await page.textContent('#searchInfo'), '1 / 3');
    await page.clock.runFor(20);
    assert.equal(await page.textContent('#searchInfo'), '1 / 11');
    assert.equal(await page.evaluate(() => window.textReads), 60, 'the index is reused');
  } finally {
    await context.close();
  }
});

test('without a PDF the search finds nothing; a new file clears the matches, not the query', async () => {
  const { page, context } = await openPdfFile(await numberedPdf(2));
  try {
    await page.fill('#searchBox', 'page');
    await page.waitForFunction(() => document.getElementById('searchInfo').textContent === '1 / 2');
    await chooseFile(page, 'notes.txt', 'page after page');
    await page.waitForSelector('.textview');
    assert.equal(await page.textContent('#searchInfo'), '');
    assert.equal(await page.inputValue('#searchBox'), 'page');
    await page.press('#searchBox', 'Enter');
    await page.type('#searchBox', 's');
    await page.waitForTimeout(600);
    assert.equal(await page.textContent('#searchInfo'), '');
  } finally {
    await context.close();
  }
});
