// The viewer page in browser mode: toolbar, home panel, opening by chooser and drop, the
// router's views, the fallback view and the status line.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument } from 'pdf-lib';
import { chooseFile, dropFile, useWebApp } from './helpers.mjs';

const web = useWebApp();

const state = (page) => page.evaluate(async () => {
  const { S } = await import('./state.js');
  return { name: S.name, ext: S.ext, bytes: S.bytes?.length ?? null, raw: S.raw.length,
    editable: S.editable };
});

// Which toolbar controls are displayed (not just present).
const shownControls = (page) => page.evaluate(() => {
  const ids = ['backBtn', 'filename', 'searchWrap', 'zoomOut', 'zoomPct', 'zoomIn', 'zoomFit',
    'autofillBtn', 'markupBtn', 'editBtn', 'saveEditBtn', 'shareBtn', 'printBtn', 'repairBtn',
    'openBtn'];
  return ids.filter((id) => document.getElementById(id).checkVisibility());
});

async function onePagePdf() {
  const doc = await PDFDocument.create();
  doc.addPage([300, 400]).drawText('hello', { x: 40, y: 300 });
  return Buffer.from(await doc.save());
}

describe('toolbar and home panel', () => {
  test('start-up shows the home panel and the documented controls', async () => {
    const { context, page, errors } = await web.open();
    try {
      assert.equal(await page.title(), 'ZEL Viewer');
      assert.equal(await page.textContent('#filename'), 'No file open');
      assert.equal(await page.textContent('#drop h2'), 'Drop any file here');
      const chips = await page.$$eval('#drop .chip', (els) => els.map((e) => e.textContent));
      assert.deepEqual(chips, ['ZEL', 'PDF', 'Word', 'Excel', 'PowerPoint', 'Email', 'Images',
        'HEIC', 'TIFF', 'Video', 'Audio', 'Markdown', 'ZIP', 'Text & code']);
      assert.deepEqual(await shownControls(page), ['filename', 'searchWrap', 'zoomOut',
        'zoomPct', 'zoomIn', 'zoomFit', 'printBtn', 'openBtn']);
      const titles = await page.evaluate(() => Object.fromEntries(
        [...document.querySelectorAll('header [title]')].map((e) => [e.id || e.className, e.title]),
      ));
      assert.deepEqual(titles, {
        backBtn: 'Back to start', logo: 'ZEL', prevMatch: 'Previous match',
        nextMatch: 'Next match', zoomOut: 'Zoom out', zoomIn: 'Zoom in', zoomFit: 'Fit width',
        autofillBtn: 'Fill this form with your saved info', markupBtn: 'Markup this PDF',
        editBtn: 'Edit', saveEditBtn: 'Save (Ctrl+S)', shareBtn: 'Share / forward',
        printBtn: 'Print',
      });
      const logo = await page.$eval('.logo', (img) => [img.naturalWidth, img.naturalHeight,
        img.getBoundingClientRect().height]);
      assert.deepEqual(logo, [160, 96, 48]);
      const worker = await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready;
        return new URL(reg.active.scriptURL).pathname;
      });
      assert.equal(worker, '/sw.js', 'browser mode registers the offline worker');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('an open shows Back and Share; Back restores the start toolbar and home panel',
    async () => {
      const { context, page } = await web.open();
      try {
        await chooseFile(page, 'notes.txt', 'hello');
        await page.waitForSelector('.textview');
        assert.equal(await page.textContent('#filename'), 'notes.txt');
        assert.ok((await shownControls(page)).includes('backBtn'));
        assert.ok((await shownControls(page)).includes('shareBtn'));
        await page.evaluate(async () => (await import('./shell.js')).setBadge('ok', 'kept?'));
        await page.fill('#searchBox', 'query');

        await page.click('#backBtn');
        assert.equal(await page.textContent('#filename'), 'No file open');
        assert.deepEqual(await shownControls(page), ['filename', 'searchWrap', 'zoomOut',
          'zoomPct', 'zoomIn', 'zoomFit', 'printBtn', 'openBtn']);
        assert.equal(await page.$$eval('#badges > *', (els) => els.length), 0);
        assert.equal(await page.inputValue('#searchBox'), '');
        assert.equal(await page.textContent('#drop h2'), 'Drop any file here');
        assert.equal((await state(page)).name, '');
        assert.equal((await state(page)).bytes, null);
      } finally {
        await context.close();
      }
    });
});

test('opening a file clears what the previous document put on the page', async () => {
  const { context, page } = await web.open();
  try {
    const container = await page.evaluate(async () => {
      const { lib } = await import('./loader.js');
      const bytes = await lib.zel.createZel({ type: 'com.example.quote', title: 'Quote',
        data: { amount: 1 } });
      return lib.zel.b64encode(bytes);
    });
    await chooseFile(page, 'quote.pdf', Buffer.from(container, 'base64'));
    await page.waitForSelector('#sidebar.visible');
    await page.waitForSelector('#thumbs.visible .thumb');
    await page.click('#zoomIn');
    await page.fill('#searchBox', 'kept');
    await page.evaluate(() => { document.getElementById('searchInfo').textContent = '1 / 2'; });
    assert.ok((await shownControls(page)).includes('markupBtn'));
    assert.notEqual(await page.$$eval('#badges > *', (els) => els.length), 0);

    await chooseFile(page, 'next.txt', 'plain');
    await page.waitForSelector('.textview');
    const chrome = await page.evaluate(() => {
      const el = (id) => document.getElementById(id);
      return {
        badges: el('badges').children.length, zoom: el('zoomPct').textContent,
        searchInfo: el('searchInfo').textContent, searchBox: el('searchBox').value,
        sidebar: [el('sidebar').children.length, el('sidebar').checkVisibility()],
        thumbs: [el('thumbs').children.length, el('thumbs').checkVisibility()],
      };
    });
    assert.deepEqual(chrome, { badges: 0, zoom: '100%', searchInfo: '', searchBox: 'kept',
      sidebar: [0, false], thumbs: [0, false] });
    assert.deepEqual(await shownControls(page), ['backBtn', 'filename', 'searchWrap', 'zoomOut',
      'zoomPct', 'zoomIn', 'zoomFit', 'shareBtn', 'printBtn', 'openBtn']);
    const fields = await page.evaluate(async () => {
      const { S } = await import('./state.js');
      return { doc: S.doc, zel: S.zel, isPdf: S.isPdf, zoom: S.zoom, numPages: S.numPages,
        rendered: S.rendered.size, thumbs: S.thumbRendered.size, name: S.name };
    });
    assert.deepEqual(fields, { doc: null, zel: null, isPdf: false, zoom: 1, numPages: 0,
      rendered: 0, thumbs: 0, name: 'next.txt' });
  } finally {
    await context.close();
  }
});

describe('opening files', () => {
  test('by chooser (the same file twice) and by drop', async () => {
    const { context, page } = await web.open();
    try {
      await chooseFile(page, 'a.txt', 'first');
      await page.waitForSelector('.textview');
      // A marker in the view shows whether the second choice really opened the file again.
      await page.evaluate(() => document.getElementById('content').append('marker'));
      await chooseFile(page, 'a.txt', 'first');
      await page.waitForFunction(() => !document.getElementById('content').textContent
        .includes('marker'));
      assert.equal(await page.textContent('.textview'), 'first');

      await dropFile(page, 'dropped.csv', 'x,y\n1,2');
      await page.waitForFunction(() => document.getElementById('filename').textContent
        === 'dropped.csv');
      assert.equal(await page.textContent('.textview'), 'x,y\n1,2');
      assert.deepEqual(await state(page),
        { name: 'dropped.csv', ext: 'csv', bytes: 7, raw: 7, editable: true });
    } finally {
      await context.close();
    }
  });

  test('each kind of file reaches its view', async () => {
    const { context, page, errors } = await web.open();
    const bin = Buffer.from([0x89, 0x50, 0x00, 0x01]);
    const cases = [
      // name, content, what the content area must hold
      ['photo.png', bin, 'img.viewer'],
      ['clip.webm', bin, 'video.viewer[controls][autoplay]'],
      ['song.mp3', bin, 'audio.viewer[controls][autoplay]'],
      ['page.html', '<h1 id="injected">x</h1>', '.textview'],
      ['notes.md', '# Title', '.textview'],
      ['Makefile', 'all:\n\tcc main.c', '.textview'],
      ['Makefile', bin, '#asText'],
      ['archive.7z', bin, '#asText'],
      ['report.txt', await onePagePdf(), '.pageWrap'],
    ];
    try {
      for (const [name, body, selector] of cases) {
        await chooseFile(page, name, body);
        await page.waitForSelector(`#content ${selector}`, { timeout: 5000 });
        assert.equal(await page.textContent('#filename'), name);
      }
      await chooseFile(page, 'page.html', '<h1 id="injected">x</h1>');
      await page.waitForSelector('.textview');
      assert.equal(await page.$('#injected'), null, 'HTML is shown as source');

      await chooseFile(page, 'photo.jpeg', bin);
      const src = await page.$eval('img.viewer', (img) => img.src);
      assert.match(src, /^blob:/);
      const type = await page.evaluate(async (u) => (await fetch(u)).headers.get('content-type'),
        src);
      assert.equal(type, 'image/jpeg');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});

describe('text and fallback views', () => {
  test('JSON is re-serialised when it parses and shown as it is when it does not',
    async () => {
      const { context, page } = await web.open();
      try {
        await chooseFile(page, 'data.json', '\ufeff{"b":[1.50,2],"10":true,"2":null}');
        await page.waitForSelector('.textview');
        assert.equal(await page.textContent('.textview'),
          '{\n  "2": null,\n  "10": true,\n  "b": [\n    1.5,\n    2\n  ]\n}');
        await chooseFile(page, 'broken.json', '{"a": 1,,}');
        await page.waitForSelector('.textview');
        assert.equal(await page.textContent('.textview'), '{"a": 1,,}');
      } finally {
        await context.close();
      }
    });

  test('a text over 2,000,000 characters is cut on screen but handed over whole', async () => {
    const { context, page } = await web.open();
    try {
      await chooseFile(page, 'big.log', 'a'.repeat(1999999) + 'bc');
      await page.waitForSelector('.textview');
      const shown = await page.$eval('.textview', (el) => ({
        length: el.textContent.length, tail: el.textContent.slice(-16),
      }));
      assert.deepEqual(shown, { length: 2000000 + 14, tail: 'ab\n… (truncated)' });
      assert.equal((await state(page)).raw, 2000001);
    } finally {
      await context.close();
    }
  });

  test('fallback: escaped name, size, "Open as text"; an empty file is "0 B"', async () => {
    const { context, page } = await web.open();
    try {
      const name = '<img src=x onerror="window.pwned=1">.bin';
      await chooseFile(page, name, Buffer.from([0x68, 0x00, 0xc3, 0xa9]));
      await page.waitForSelector('#asText');
      assert.equal(await page.textContent('#content h2'), name);
      assert.equal(await page.$('#content img'), null);
      assert.equal(await page.textContent('#content .homePanel p'),
        '4 B — no viewer for this type yet');
      await page.click('#asText');
      assert.equal(await page.textContent('.textview'), 'h\u0000é');
      assert.equal(await page.$('#asText'), null);
      assert.deepEqual(await state(page), { name, ext: 'txt', bytes: 4, raw: 3, editable: true });

      await chooseFile(page, 'empty.dat', '');
      await page.waitForSelector('#asText');
      assert.equal(await page.textContent('#content .homePanel p'),
        '0 B — no viewer for this type yet');
      assert.equal(await page.evaluate(() => window.pwned), undefined);
    } finally {
      await context.close();
    }
  });
});

test('a second status message replaces the first and gets the full 3.8 s', async () => {
  const { context, page } = await web.open();
  try {
    await page.clock.install();
    // Paused: only runFor moves time, however slowly the test itself runs.
    await page.clock.pauseAt(Date.now() + 60000);
    const toast = (text) => page.evaluate(async (t) => (await import('./shell.js')).toast(t),
      text);
    const visible = () => page.$eval('#toast', (el) => [el.classList.contains('show'),
      el.textContent]);
    await toast('first');
    await page.clock.runFor(3000);
    await toast('second');
    await page.clock.runFor(3000);
    assert.deepEqual(await visible(), [true, 'second']);
    await page.clock.runFor(900);
    assert.deepEqual(await visible(), [false, 'second']);
  } finally {
    await context.close();
  }
});

test('browser-mode saving is a download named after the file', async () => {
  const { context, page } = await web.open();
  try {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(async () => (await import('./shell.js'))
        .saveBytes('copy of ü.bin', new Uint8Array([1, 2, 3]))),
    ]);
    assert.equal(download.suggestedFilename(), 'copy of ü.bin');
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    assert.deepEqual([...Buffer.concat(chunks)], [1, 2, 3]);
    assert.equal(await page.textContent('#toast'), 'Downloading copy of ü.bin');
  } finally {
    await context.close();
  }
});
