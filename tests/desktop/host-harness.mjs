// Runs the real viewer executable for desktop tests: a private home with its own XDG
// folders (Downloads included), and a WebDriver session attached to the viewer's window.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const viewerPath = process.env.ZEL_VIEWER || join(root, 'build', 'host', 'zel-viewer');

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// A temporary home: HOME and the XDG data, cache and config folders, and a Downloads
// folder named in user-dirs.dirs. Nothing of the real user's is touched.
export function makeSandbox() {
  const dir = mkdtempSync(join(tmpdir(), 'zel-desktop-'));
  const folders = {};
  for (const name of ['home', 'data', 'cache', 'config', 'runtime', 'downloads', 'work']) {
    folders[name] = join(dir, name);
    mkdirSync(folders[name], { mode: 0o700 });
  }
  writeFileSync(join(folders.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${folders.downloads}"\n`);
  const linksLog = installLinkRecorder(dir, folders);
  const env = {
    ...process.env,
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_CONFIG_HOME: folders.config,
    XDG_RUNTIME_DIR: folders.runtime,
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  delete env.WEBKIT_INSPECTOR_SERVER;
  return { dir, ...folders, env, linksLog, remove: () => removeWhenIdle(dir) };
}

// The web engine's helper processes end a moment after the viewer and may still write.
async function removeWhenIdle(dir) {
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= 30) throw error;
      await sleep(500);
    }
  }
}

// The desktop's default handler for http, https and mailto links in the sandbox: a script
// that appends each link it is given to a log file.
function installLinkRecorder(dir, { data, config }) {
  const log = join(dir, 'opened-links.txt');
  const script = join(dir, 'record-link.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(data, 'applications'));
  writeFileSync(join(data, 'applications', 'zel-test-links.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Link recorder', `Exec=${script} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;', '',
  ].join('\n'));
  writeFileSync(join(config, 'mimeapps.list'), [
    '[Default Applications]',
    ...['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=zel-test-links.desktop`), '',
  ].join('\n'));
  return log;
}

// Starts the viewer; resolves when it exits with { code, signal, stdout, stderr }.
export function runViewer(args, { env, cwd, inspectorPort } = {}) {
  const childEnv = { ...env };
  if (inspectorPort) childEnv.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${inspectorPort}`;
  const child = spawn(viewerPath, args, { env: childEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.exited = new Promise((done) => {
    child.on('exit', (code, signal) => done({ code, signal, stdout, stderr }));
  });
  return child;
}

export async function stopProcess(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const ended = await Promise.race([child.exited ?? once(child), sleep(graceMs).then(() => false)]);
  if (ended === false) child.kill('SIGKILL');
}

function once(child) {
  return new Promise((done) => child.once('exit', () => done(true)));
}

async function request(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await response.json();
  if (!response.ok) {
    const { error, message } = answer.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
  }
  return answer.value;
}

// A WebDriver session on the viewer's main view, through WebKitWebDriver attached to the
// viewer's remote inspector server.
export async function attachDriver(inspectorPort, { timeoutMs = 60000 } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  driver.exited = new Promise((done) => driver.on('exit', () => done(true)));
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + timeoutMs;
  let session;
  let lastError;
  while (!session && Date.now() < deadline) {
    try {
      session = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: {} } });
    } catch (error) {
      lastError = error;
      await sleep(250);
    }
  }
  if (!session) {
    await stopProcess(driver);
    throw new Error(`no WebDriver session: ${lastError?.message}`);
  }
  const id = session.sessionId;
  const call = (method, path, body) => request(base, method, `/session/${id}${path}`, body);
  return {
    call,
    url: () => call('GET', '/url'),
    // Runs `body` in the page as an async function; its last argument resolves the call.
    run: (body, ...args) =>
      call('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        args,
      }).then((answer) => {
        if (!answer.ok) throw new Error(answer.error);
        return answer.value;
      }),
    // Same, answering { ok, value } or { ok: false, error } instead of throwing.
    settle: (body, ...args) =>
      call('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        args,
      }),
    async close() {
      await call('DELETE', '').catch(() => {});
      await stopProcess(driver);
    },
  };
}

// A real mouse click at (x, y) of the viewer's page area, through the X server.
export async function clickInPage(driver, x, y) {
  const id = execFileSync('xdotool', ['search', '--name', '^ZEL Viewer$'], { encoding: 'utf8' })
    .trim().split('\n')[0];
  const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
  const at = Object.fromEntries(shell.trim().split('\n').map((line) => line.split('=').map((v, i) => (i ? Number(v) : v))));
  const [width, height] = await driver.run('return [window.innerWidth, window.innerHeight];');
  // The page fills the window below the title bar, inside an even frame.
  const frame = (at.WIDTH - width) / 2;
  const left = at.X + frame;
  const top = at.Y + at.HEIGHT - frame - height;
  execFileSync('xdotool', ['mousemove', '--sync', String(left + x), String(top + y), 'click', '1']);
}

// Polls `check` until it answers a truthy value.
export async function waitFor(check, { timeoutMs = 30000, intervalMs = 200, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// One viewer with a WebDriver session, torn down by `stop()` (also on failure).
export async function startViewer(sandbox, args = [], { cwd } = {}) {
  const inspectorPort = await freePort();
  const viewer = runViewer(args, { env: sandbox.env, cwd: cwd ?? sandbox.work, inspectorPort });
  let driver;
  try {
    driver = await attachDriver(inspectorPort);
    await waitFor(() => driver.run('return document.readyState !== "loading" && !!window.zelHost;'), {
      what: 'the page and its host bridge',
    });
  } catch (error) {
    await stopProcess(viewer);
    throw new Error(`${error.message}\nviewer stderr: ${(await Promise.race([viewer.exited, sleep(100)]))?.stderr ?? ''}`);
  }
  return {
    viewer,
    driver,
    async stop() {
      await driver.close();
      await stopProcess(viewer);
    },
  };
}
