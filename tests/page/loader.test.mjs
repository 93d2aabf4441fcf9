// The library loader: local copies first, the public CDN when a local copy is missing, one
// attempt per library, and what start-up does when the PDF libraries cannot be had.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, bridgeCalls, chooseFile, useWebApp } from './helpers.mjs';

const CDN = 'https://cdnjs.cloudflare.com';
// CDN paths that the stand-in CDN can answer, from the installed packages.
const CDN_FILES = {
  '/ajax/libs/pdf-lib/1.17.1/pdf-lib.min.js': 'pdf-lib/dist/pdf-lib.min.js',
  '/ajax/libs/pdf.js/4.8.69/pdf.min.mjs': 'pdfjs-dist/build/pdf.min.mjs',
  '/ajax/libs/pdf.js/4.8.69/pdf.worker.min.mjs': 'pdfjs-dist/build/pdf.worker.min.mjs',
  '/ajax/libs/jszip/3.10.1/jszip.min.js': 'jszip/dist/jszip.min.js',
  '/ajax/libs/marked/12.0.2/marked.umd.min.js': 'marked/lib/marked.umd.js',
};

const web = useWebApp();

/**
 * Routes for one context: `missingLocal` vendor files answer 404; the CDN answers the
 * paths of `cdnServes` (others 404). Returns the CDN paths asked for.
 */
function network({ missingLocal = [], cdnServes = [] }) {
  const cdnAsked = [];
  const setup = async (context) => {
    for (const file of missingLocal) {
      await context.route(`${web.origin}/vendor/${file}`, (r) => r.fulfill({ status: 404 }));
    }
    await context.route(`${CDN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      cdnAsked.push(path);
      const headers = { 'access-control-allow-origin': '*', 'content-type': 'text/javascript' };
      if (!cdnServes.includes(path)) return route.fulfill({ status: 404, headers, body: '' });
      const body = readFileSync(join(ROOT, 'node_modules', CDN_FILES[path]));
      return route.fulfill({ status: 200, headers, body });
    });
  };
  return { setup, cdnAsked };
}

const inPage = (page, fn) => page.evaluate(fn);

test('start-up loads only the PDF libraries and the container library', async () => {
  const requested = [];
  const { context, page } = await web.open({
    setup: (ctx) => ctx.on('request', (r) => requested.push(new URL(r.url()).pathname)),
  });
  try {
    const vendor = requested
      .filter((p) => p.startsWith('/vendor/') && p !== '/vendor/zel-logo.png');
    assert.deepEqual(vendor.sort(),
      ['/vendor/pdf-lib.min.js', '/vendor/pdf.min.mjs', '/vendor/zel.js']);
    const loaded = await inPage(page, async () => {
      const { lib } = await import('./loader.js');
      return [typeof window.PDFLib, typeof lib.pdfjs.getDocument, typeof lib.zel.b64encode,
        lib.pdfjs.GlobalWorkerOptions.workerSrc.endsWith('/vendor/pdf.worker.min.mjs')];
    });
    assert.deepEqual(loaded, ['object', 'function', 'function', true]);
  } finally {
    await context.close();
  }
});

test('missing local copies come from the CDN without a message', async () => {
  const { setup, cdnAsked } = network({
    missingLocal: ['pdf-lib.min.js', 'pdf.min.mjs', 'jszip.min.js'],
    cdnServes: Object.keys(CDN_FILES),
  });
  const { context, page, errors } = await web.open({ setup });
  try {
    const result = await inPage(page, async () => {
      const { ensureOffice, lib } = await import('./loader.js');
      await ensureOffice();
      return [typeof window.PDFLib, typeof window.JSZip, typeof window.XLSX, typeof window.docx,
        lib.pdfjs.GlobalWorkerOptions.workerSrc];
    });
    assert.deepEqual(result, ['object', 'function', 'object', 'object',
      `${CDN}/ajax/libs/pdf.js/4.8.69/pdf.worker.min.mjs`]);
    assert.deepEqual(cdnAsked.sort(), ['/ajax/libs/jszip/3.10.1/jszip.min.js',
      '/ajax/libs/pdf-lib/1.17.1/pdf-lib.min.js', '/ajax/libs/pdf.js/4.8.69/pdf.min.mjs']);
    assert.equal(await page.textContent('#toast'), '');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('one attempt per library: shared while running, kept when it failed', async () => {
  const { setup, cdnAsked } = network({
    missingLocal: ['jszip.min.js', 'heic2any.min.js', 'marked.umd.js'],
    cdnServes: ['/ajax/libs/marked/12.0.2/marked.umd.min.js'],
  });
  const { context, page } = await web.open({ setup });
  try {
    const result = await inPage(page, async () => {
      const loader = await import('./loader.js');
      const [a, b] = [loader.ensureMarked(), loader.ensureMarked()];
      await Promise.all([a, b]);
      const heic = await loader.ensureHeic().then(() => 'resolved', () => 'rejected');
      const office = [];
      for (let i = 0; i < 2; i++) {
        office.push(await loader.ensureOffice().then(() => 'ok', (e) => e.message));
      }
      return { shared: a === b, marked: typeof window.marked?.parse, heic,
        heicGlobal: typeof window.heic2any, office };
    });
    const failed = `load failed: ${CDN}/ajax/libs/jszip/3.10.1/jszip.min.js`;
    assert.deepEqual(result, { shared: true, marked: 'function', heic: 'resolved',
      heicGlobal: 'undefined', office: [failed, failed] });
    assert.deepEqual(cdnAsked.sort(), ['/ajax/libs/heic2any/0.0.4/heic2any.min.js',
      '/ajax/libs/jszip/3.10.1/jszip.min.js', '/ajax/libs/marked/12.0.2/marked.umd.min.js']);
  } finally {
    await context.close();
  }
});

test('without pdf.js start-up stops before the host is asked; Open still works', async () => {
  const { setup, cdnAsked } = network({ missingLocal: ['pdf.min.mjs'] });
  const launchPath = '/home/me/never.txt';
  const { context, page } = await web.open({
    setup, ready: false, desktop: { launchPath, files: { [launchPath]: 'x' } },
  });
  try {
    // The CDN module is the last source start-up tries.
    while (cdnAsked.length === 0) await new Promise((ok) => setTimeout(ok, 20));
    await chooseFile(page, 'still.txt', 'works');
    await page.waitForSelector('.textview');
    assert.equal(await page.textContent('.textview'), 'works');
    assert.deepEqual(cdnAsked, ['/ajax/libs/pdf.js/4.8.69/pdf.min.mjs']);
    assert.deepEqual(await bridgeCalls(page), []);
    assert.deepEqual(await page.evaluate(() => ['open-file', 'file-drop']
      .map((e) => window.__bridge.listenerCount(e))), [0, 0]);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), undefined);
  } finally {
    await context.close();
  }
});
