// The viewer page with a stand-in host bridge: files arrive as paths, are read from
// local-file URLs, and copies are saved through the host's save command.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { FILE_ORIGIN, bridgeCalls, emitHost, useWebApp } from './helpers.mjs';

const web = useWebApp();

const fileUrl = (path) => `${FILE_ORIGIN}/${encodeURIComponent(path)}`;

const state = (page) => page.evaluate(async () => {
  const { S } = await import('./state.js');
  return { name: S.name, path: S.path, srcUrl: S.srcUrl, ext: S.ext,
    bytes: S.bytes?.length ?? null };
});

const filenameIs = (page, name) => page.waitForFunction(
  (n) => document.getElementById('filename').textContent === n, name);

describe('files from the host', () => {
  test('the launch file is asked for once the libraries are loaded, and opened', async () => {
    const launchPath = 'C:\\Users\\me\\launch notes.txt';
    const { context, page, errors } = await web.open({
      desktop: { launchPath, files: { [launchPath]: 'from launch' } },
    });
    try {
      await page.waitForSelector('.textview');
      assert.equal(await page.textContent('.textview'), 'from launch');
      assert.deepEqual(await state(page), { name: 'launch notes.txt', path: launchPath,
        srcUrl: fileUrl(launchPath), ext: 'txt', bytes: 11 });
      assert.deepEqual(await bridgeCalls(page),
        [{ command: 'opened_file', args: null, pdfLibLoaded: true }]);
      const subscribed = await page.evaluate(() => ['open-file', 'file-drop']
        .map((e) => window.__bridge.listenerCount(e)));
      assert.deepEqual(subscribed, [1, 1]);
      await page.evaluate(() => new Promise((ok) => {
        if (document.readyState === 'complete') ok(); else addEventListener('load', ok);
      }));
      const workers = await page.evaluate(async () => (await navigator.serviceWorker
        .getRegistrations()).length);
      assert.equal(workers, 0, 'the offline worker is for browser mode only');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('"open-file" and the file-drop event open paths; empty payloads are ignored',
    async () => {
      const files = {
        '/docs/readme.md': '# Read me',
        'C:\\drop\\first.csv': 'a,b',
        '/drop/second.txt': 'never',
      };
      const { context, page } = await web.open({ desktop: { files } });
      try {
        await emitHost(page, 'open-file', '/docs/readme.md');
        await filenameIs(page, 'readme.md');
        await page.waitForSelector('.textview');
        assert.equal(await page.textContent('.textview'), '# Read me');

        await emitHost(page, 'open-file', '');
        await emitHost(page, 'file-drop', { paths: [] });
        await emitHost(page, 'file-drop', {});
        await emitHost(page, 'file-drop', { paths: ['C:\\drop\\first.csv', '/drop/second.txt'] });
        await filenameIs(page, 'first.csv');
        await page.waitForSelector('.textview');
        assert.equal(await page.textContent('.textview'), 'a,b');
        assert.equal((await state(page)).path, 'C:\\drop\\first.csv');
      } finally {
        await context.close();
      }
    });

  test('media opens from its local-file URL without being read; currentBytes reads it',
    async () => {
      const pdfAsPng = '%PDF-1.4 not really an image';
      const files = { '/pics/scan.png': pdfAsPng, '/v/clip.mp4': 'x' };
      const { context, page, requested } = await web.open({ desktop: { files } });
      try {
        await emitHost(page, 'open-file', '/pics/scan.png');
        await page.waitForSelector('img.viewer');
        assert.equal(await page.$eval('img.viewer', (el) => el.src), fileUrl('/pics/scan.png'));
        assert.equal((await state(page)).bytes, null);
        assert.deepEqual(requested.filter((r) => r.type !== 'image'), []);

        const current = await page.evaluate(async () => (await (await import('./shell.js'))
          .currentBytes())?.length);
        assert.equal(current, pdfAsPng.length);

        await emitHost(page, 'open-file', '/v/clip.mp4');
        await page.waitForSelector('video.viewer[controls][autoplay]');
        assert.equal(await page.$eval('video.viewer', (el) => el.src), fileUrl('/v/clip.mp4'));
        assert.equal((await state(page)).bytes, null);
      } finally {
        await context.close();
      }
    });

  test('a file that cannot be read ends in the failure panel with the message escaped',
    async () => {
      const { context, page } = await web.open({ desktop: {} });
      try {
        await emitHost(page, 'open-file', '/gone/<i>lost.txt');
        await page.waitForSelector('#content .failHead');
        assert.equal(await page.textContent('#content .failHead'), 'Could not open file');
        assert.match(await page.textContent('#content .failMsg'), /<i>lost\.txt.*404/);
        assert.equal(await page.$('#content i'), null);
        assert.equal(await page.textContent('#filename'), '<i>lost.txt');
      } finally {
        await context.close();
      }
    });
});

test('an open that finishes after a newer one leaves the newer document alone', async () => {
  // The older file's answer is held back until the newer file is shown; it then arrives as
  // a readable file or as a failure.
  for (const [label, lateBody] of [['readable', 'old text'], ['missing', undefined]]) {
    let release;
    const gate = new Promise((ok) => { release = ok; });
    const files = { '/slow.txt': () => gate.then(() => lateBody), '/fast.txt': 'new text' };
    const { context, page } = await web.open({ desktop: { files } });
    try {
      await emitHost(page, 'open-file', '/slow.txt');
      await emitHost(page, 'open-file', '/fast.txt');
      await page.waitForSelector('.textview');
      const slowAnswered = page.waitForResponse(fileUrl('/slow.txt'));
      release();
      await slowAnswered;
      // Let the older open run to its end: reading the body and routing take a few turns.
      await page.evaluate(() => new Promise((ok) => setTimeout(ok, 100)));
      assert.equal(await page.textContent('#content'), 'new text', label);
      assert.deepEqual(await state(page), { name: 'fast.txt', path: '/fast.txt',
        srcUrl: fileUrl('/fast.txt'), ext: 'txt', bytes: 8 }, label);
    } finally {
      await context.close();
    }
  }
});

describe('saving through the host', () => {
  for (const [label, desktop, toastText] of [
    ['written', { savedDir: 'C:\\Users\\me\\Downloads' },
      'Saved to C:\\Users\\me\\Downloads/a b.txt'],
    ['refused', { saveError: 'Access is denied. (os error 5)' },
      'Save failed: Access is denied. (os error 5)'],
  ]) {
    test(`save_file gets the name and base64 bytes; ${label}`, async () => {
      const { context, page } = await web.open({ desktop });
      try {
        await page.evaluate(async () => (await import('./shell.js'))
          .saveBytes('a b.txt', new Uint8Array([104, 105, 0, 255])));
        const save = (await bridgeCalls(page)).filter((c) => c.command === 'save_file');
        assert.deepEqual(save.map((c) => c.args), [{ name: 'a b.txt', dataB64: 'aGkA/w==' }]);
        assert.equal(await page.textContent('#toast'), toastText);
      } finally {
        await context.close();
      }
    });
  }
});
