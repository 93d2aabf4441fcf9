// Dropping files on the window: a real drag from another program through the X server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeSandbox, startViewer, stopProcess, waitFor } from './host-harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let sandbox;
let app;
let source;

before(async () => {
  sandbox = makeSandbox();
  app = await startViewer(sandbox);
});
after(async () => {
  await stopProcess(source);
  await app?.stop();
  await sandbox?.remove();
});

test('dropping three files sends their absolute paths to the page in order', async () => {
  const names = ['b one.pdf', 'a-two.txt', 'c.png'];
  const paths = names.map((name) => join(sandbox.work, name));
  for (const path of paths) writeFileSync(path, 'x');

  const program = join(sandbox.dir, 'drag-source');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk4'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-o', program, join(here, 'fixtures', 'drag-source.c'), ...flags]);
  source = spawn(program, paths, { env: sandbox.env, stdio: ['ignore', 'pipe', 'ignore'] });
  source.exited = new Promise((done) => source.on('exit', () => done(true)));
  await new Promise((done) => source.stdout.on('data', done));

  await app.driver.run(`
    window.zelTestDrops = [];
    zelHost.listen('file-drop', (record) => window.zelTestDrops.push(record));
    return true;`);
  // Without a window manager both windows open at the top left: move the source aside.
  const sourceWindow = execFileSync('xdotool', ['search', '--name', '^drag source$'], { encoding: 'utf8' }).trim();
  execFileSync('xdotool', ['windowmove', '--sync', sourceWindow, '1350', '100']);
  await sleep(300);
  const xdo = (...args) => execFileSync('xdotool', args.map(String));
  xdo('mousemove', '--sync', 1430, 160);
  xdo('mousedown', 1);
  for (let step = 1; step <= 20; step++) {
    xdo('mousemove', '--sync', 1430 - step * 40, 160 + step * 15);
    await sleep(50);
  }
  await sleep(300);
  xdo('mouseup', 1);

  const drops = await waitFor(() => app.driver.run('return window.zelTestDrops.length > 0 && window.zelTestDrops;'),
    { what: 'the file-drop event' });
  assert.deepEqual(drops, [{ event: 'file-drop', payload: { paths } }]);
});
