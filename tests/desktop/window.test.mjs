// The real viewer window under Xvfb: the page from the app scheme, the host bridge, the
// window's geometry and title bar, and the page kept on its own origin.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickInPage, makeSandbox, startViewer, waitFor } from './host-harness.mjs';

// The colour of one pixel of the screen, as [r, g, b].
function screenPixel(shot, x, y) {
  const text = execFileSync('convert', [shot, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
    encoding: 'utf8',
  });
  const match = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]);
  return match.slice(1, 4).map(Number);
}

describe('viewer window', () => {
  let sandbox;
  let app;
  before(async () => {
    sandbox = makeSandbox();
    app = await startViewer(sandbox);
  });
  after(async () => {
    await app?.stop();
    await sandbox?.remove();
  });

  test('shows the viewer page from the app scheme with a bridge of exactly three methods', async () => {
    assert.equal(await app.driver.url(), 'zel://app/app.html');
    const bridge = await app.driver.run(`
      return { keys: Object.keys(zelHost).sort(),
               types: Object.values(zelHost).map((f) => typeof f),
               frozen: Object.isFrozen(zelHost) };`);
    assert.deepEqual(bridge, {
      keys: ['convertFileSrc', 'invoke', 'listen'],
      types: ['function', 'function', 'function'],
      frozen: true,
    });
  });

  test('serves assets by lookup: module imports, extension-less paths and the fallback page', async () => {
    const answers = await app.driver.run(`
      const get = async (path) => {
        const response = await fetch(path);
        return [response.status, response.headers.get('content-type'), (await response.text()).length > 0];
      };
      const pdf = await import('./vendor/pdf.min.mjs');
      return { pdfModule: typeof pdf.getDocument,
               app: await get('/app'), missing: await get('/missing.js'),
               root: await get('/'), appHtml: await get('/app.html') };`);
    assert.equal(answers.pdfModule, 'function');
    assert.deepEqual(answers.app, answers.appHtml);
    assert.equal(answers.app[1], 'text/html');
    // The landing page answers anything else, with the HTML type.
    assert.deepEqual(answers.missing, answers.root);
    assert.equal(answers.root[1], 'text/html');
  });

  test('opens at 1240 x 860 with the title bar in the product colours', async () => {
    const size = await app.driver.run('return [window.innerWidth, window.innerHeight];');
    assert.deepEqual(size, [1240, 860]);

    const shot = join(sandbox.dir, 'screen.png');
    execFileSync('import', ['-window', 'root', shot]);
    const windowId = execFileSync('xdotool', ['search', '--name', '^ZEL Viewer$'], { encoding: 'utf8' })
      .trim().split('\n')[0];
    const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', windowId], { encoding: 'utf8' });
    const at = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')));
    const [left, top] = [Number(at.X), Number(at.Y)];
    // Left of the centred title, a few pixels below the window's top edge.
    assert.deepEqual(screenPixel(shot, left + 200, top + 12), [206, 210, 217]);
    const title = execFileSync('convert', [shot, '-crop', `300x40+${left + 470}+${top + 2}`,
      '-unique-colors', '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    assert.match(title, /\(45,50,60\)/, 'the title text is drawn in RGB 45, 50, 60');

    // The compiled-in product icon, offered to the desktop as a 128 x 128 image.
    const icon = execFileSync('xprop', ['-id', windowId, '_NET_WM_ICON'], { encoding: 'utf8', maxBuffer: 1 << 26 });
    assert.match(icon, /Icon \(128 x 128\)/);
  });

  test('refuses navigation away from the app origin and hands web links to the desktop', async () => {
    // A scripted navigation, a mailto link, a target=_blank link and a window.open, the
    // last two from real clicks.
    await app.driver.run(`
      const link = Object.assign(document.createElement('a'),
        { id: 'zelTestBlank', href: 'http://example.invalid/new-window', target: '_blank',
          textContent: 'new window' });
      const opener = Object.assign(document.createElement('button'),
        { id: 'zelTestPopup', textContent: 'popup' });
      opener.onclick = () => { window.zelTestPopup = window.open('https://example.invalid/popup'); };
      for (const element of [link, opener])
        element.style.cssText = 'position:fixed;z-index:99999;display:block;width:200px;height:100px;top:100px;';
      link.style.left = '100px';
      opener.style.left = '400px';
      document.body.append(link, opener);
      location.href = 'https://example.invalid/away';
      return true;`);
    await clickInPage(app.driver, 200, 150);
    await clickInPage(app.driver, 500, 150);
    await app.driver.run(`location.href = 'mailto:someone@example.invalid?subject=Hi'; return true;`);

    const opened = await waitFor(() => {
      const lines = existsSync(sandbox.linksLog) ? readFileSync(sandbox.linksLog, 'utf8').trim().split('\n') : [];
      return lines.length >= 4 && lines;
    }, { what: 'links handed to the desktop' });
    assert.deepEqual(opened.sort(), [
      'http://example.invalid/new-window',
      'https://example.invalid/away',
      'https://example.invalid/popup',
      'mailto:someone@example.invalid?subject=Hi',
    ]);
    assert.equal(await app.driver.url(), 'zel://app/app.html');
    assert.equal(await app.driver.run('return window.zelTestPopup === null && !!window.zelHost;'), true);
  });

  test('honours bridge messages only when they carry the bridge\'s secret', async () => {
    const answer = await app.driver.run(`
      const raw = window.webkit.messageHandlers.zelHost;
      return JSON.parse(await raw.postMessage(JSON.stringify({ command: 'opened_file', args: {} })));`);
    assert.deepEqual(answer, { ok: false, error: 'host bridge: refused' });
  });
});
