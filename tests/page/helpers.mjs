// Shared Playwright set-up for the page tests: Debian's Chromium, the web build served on a
// random loopback port, and an optional stand-in for the desktop host bridge.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const httpServer = require('http-server');

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB = join(ROOT, 'build', 'web');
export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-sync',
];
// Origin under which the test bridge's local-file URLs are answered (see fileRoutes).
export const FILE_ORIGIN = 'https://zel-files.test';

export function launch(options = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, ...options,
  });
}

/** Serves `root` (default build/web) on 127.0.0.1 at a free port; "/app" answers app.html. */
export async function serveWeb(root = WEB) {
  const server = httpServer.createServer({ root, cache: -1, ext: 'html', showDir: 'false' });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.server.close(() => ok())),
  };
}

/** Runs in the page before its scripts: the same global name and methods as the host's. */
function installTestBridge({ launchPath, savedDir, saveError, fileOrigin }) {
  const listeners = {};
  const calls = [];
  window.__bridge = {
    calls,
    listenerCount: (event) => (listeners[event] || []).length,
    emit(event, payload) {
      for (const handler of listeners[event] || []) handler({ event, payload });
    },
  };
  window.zelHost = {
    invoke(command, args) {
      // Whether the start-up libraries were there when the command came (order checks).
      calls.push({ command, args: args ?? null, pdfLibLoaded: 'PDFLib' in window });
      switch (command) {
        case 'opened_file': return Promise.resolve(launchPath);
        case 'save_file':
          if (saveError) return Promise.reject(saveError);
          return Promise.resolve(`${savedDir}/${args.name}`);
        case 'overwrite_file': return Promise.resolve(null);
        default: return Promise.reject(`unknown command: ${command}`);
      }
    },
    listen(event, handler) {
      (listeners[event] ||= []).push(handler);
      return () => { listeners[event] = listeners[event].filter((h) => h !== handler); };
    },
    convertFileSrc: (path) => `${fileOrigin}/${encodeURIComponent(path)}`,
  };
}

/**
 * Answers the test bridge's local-file URLs from `files` (path → Buffer, string, or a
 * function resolving to one, to hold an answer back) and records every request as
 * `{ path, type }` (type: Playwright's resource type, e.g. "fetch" or "image").
 * Missing files answer 404 with an empty body, as the host does.
 */
export async function fileRoutes(context, files) {
  const requested = [];
  await context.route(`${FILE_ORIGIN}/**`, async (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    requested.push({ path, type: route.request().resourceType() });
    let body = files[path];
    if (typeof body === 'function') body = await body();
    const headers = { 'access-control-allow-origin': '*' };
    if (body === undefined) return route.fulfill({ status: 404, headers, body: '' });
    return route.fulfill({ status: 200, headers, body: Buffer.from(body) });
  });
  return requested;
}

/**
 * Opens the viewer page in a new context. `desktop` (an object) injects the test bridge:
 * { launchPath, saveError, savedDir, files }. `setup(context)` runs before the page loads
 * (routes, init scripts). Resolves once start-up has finished, unless `ready` is false.
 */
export async function openApp(browser, origin, {
  viewport, desktop, path = '/app', setup, ready = true,
} = {}) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1280, height: 860 }, acceptDownloads: true,
  });
  if (setup) await setup(context);
  let requested = [];
  if (desktop) {
    requested = await fileRoutes(context, desktop.files ?? {});
    await context.addInitScript(installTestBridge, {
      launchPath: desktop.launchPath ?? null,
      savedDir: desktop.savedDir ?? '/home/user/Downloads',
      saveError: desktop.saveError ?? null,
      fileOrigin: FILE_ORIGIN,
    });
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(origin + path);
  if (ready) await waitReady(page);
  return { context, page, errors, requested };
}

/** Start-up has finished: libraries loaded and, in desktop mode, the launch file asked for. */
export function waitReady(page) {
  return page.waitForFunction(() => document.documentElement.dataset.ready === '1');
}

/** Opens bytes through the hidden file chooser, as a user would with the Open button. */
export async function chooseFile(page, name, body, mimeType = 'application/octet-stream') {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#openBtn')]);
  await chooser.setFiles({ name, mimeType, buffer: Buffer.from(body) });
}

/** Drops bytes on the page as a file dragged from the desktop would arrive in a browser. */
export async function dropFile(page, name, body, target = '#content') {
  const data = Buffer.from(body).toString('base64');
  await page.evaluate(({ name, data, target }) => {
    const bin = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bin], name));
    const el = document.querySelector(target);
    const init = { dataTransfer: dt, bubbles: true, cancelable: true };
    el.dispatchEvent(new DragEvent('dragover', init));
    el.dispatchEvent(new DragEvent('drop', init));
  }, { name, data, target });
}

/** Emits a host event through the test bridge. */
export function emitHost(page, event, payload) {
  return page.evaluate(([e, p]) => window.__bridge.emit(e, p), [event, payload]);
}

/** Commands the page sent through the test bridge, in order. */
export function bridgeCalls(page) {
  return page.evaluate(() => window.__bridge.calls);
}

/**
 * One Chromium and one server of the web build for the calling test file, closed after it.
 * `open(options)` is `openApp` on them.
 */
export function useWebApp() {
  let browser;
  let server;
  before(async () => {
    [server, browser] = await Promise.all([serveWeb(), launch()]);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get origin() { return server.origin; },
    open: (options) => openApp(browser, server.origin, options),
  };
}
