// Launching the real viewer: the launch path, single instance and hand-off, closing and
// relaunching, and the fatal path without a display.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeSandbox, runViewer, startViewer, stopProcess, waitFor } from './host-harness.mjs';

async function withViewer(args, body, { sandbox = makeSandbox(), keepSandbox = false } = {}) {
  const app = await startViewer(sandbox, args).catch(async (error) => {
    await sandbox.remove();
    throw error;
  });
  try {
    return await body(app, sandbox);
  } finally {
    await app.stop();
    if (!keepSandbox) await sandbox.remove();
  }
}

describe('launch path', () => {
  // [what, arguments, expected answer of opened_file]; paths relative to the working folder.
  const cases = [
    ['a relative path is answered as typed; a second argument is ignored',
      ['docs/report.pdf', 'docs/other.pdf'], 'docs/report.pdf'],
    ['a missing file is dropped', ['docs/missing.pdf'], null],
    ['a folder is kept', ['docs'], 'docs'],
    ['no argument', [], null],
  ];
  for (const [what, args, expected] of cases) {
    test(what, async () => {
      const sandbox = makeSandbox();
      mkdirSync(join(sandbox.work, 'docs'));
      writeFileSync(join(sandbox.work, 'docs', 'report.pdf'), '%PDF-1.7\n');
      writeFileSync(join(sandbox.work, 'docs', 'other.pdf'), '%PDF-1.7\n');
      await withViewer(args, async (app) => {
        const answers = await app.driver.run(
          "return [await zelHost.invoke('opened_file'), await zelHost.invoke('opened_file', {})];");
        assert.deepEqual(answers, [expected, expected]);
      }, { sandbox });
    });
  }
});

describe('single instance', { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && 'no session bus' }, () => {
  test('a later launch hands its first argument to the running page and exits 0', async () => {
    const sandbox = makeSandbox();
    writeFileSync(join(sandbox.work, 'first.pdf'), '%PDF-1.7\n');
    await withViewer(['first.pdf'], async (app) => {
      await app.driver.run(`
        window.zelTestEvents = [];
        zelHost.listen('open-file', (record) => window.zelTestEvents.push(record));
        return true;`);
      // As typed: not resolved against the sender's folder, not checked for existence.
      for (const args of [['later/missing.pdf', 'ignored.pdf'], []]) {
        const later = runViewer(args, { env: sandbox.env, cwd: sandbox.home });
        const outcome = await Promise.race([later.exited, sleep(40000).then(() => 'running')]);
        await stopProcess(later);
        assert.equal(outcome.code, 0, `later launch ${JSON.stringify(args)}: ${outcome.stderr ?? outcome}`);
      }
      const events = await waitFor(() => app.driver.run('return window.zelTestEvents.length && window.zelTestEvents;'),
        { what: 'the open-file event' });
      await sleep(500);
      assert.deepEqual(await app.driver.run('return window.zelTestEvents;'),
        [{ event: 'open-file', payload: 'later/missing.pdf' }], `events: ${JSON.stringify(events)}`);
      assert.equal(await app.driver.run("return await zelHost.invoke('opened_file');"), 'first.pdf');
    }, { sandbox });
  });
});

describe('window life', () => {
  // The page's storage is not checked here: views driven by WebDriver get the engine's
  // throw-away automation storage, whatever the viewer configures.
  test('closing the window ends the process with 0 and the next launch runs again', async () => {
    const sandbox = makeSandbox();
    try {
      await withViewer([], async (app) => {
        const id = execFileSync('xdotool', ['search', '--name', '^ZEL Viewer$'], { encoding: 'utf8' }).trim().split('\n')[0];
        const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
        const at = Object.fromEntries(shell.trim().split('\n').map((line) => line.split('=')));
        // The close button sits at the right end of the title bar.
        execFileSync('xdotool', ['mousemove', '--sync', String(Number(at.X) + Number(at.WIDTH) - 30),
          String(Number(at.Y) + 27), 'click', '1']);
        const outcome = await Promise.race([app.viewer.exited, sleep(30000).then(() => 'running')]);
        assert.equal(outcome.code, 0, `the viewer did not end: ${outcome.stderr ?? outcome}`);
      }, { sandbox, keepSandbox: true });
      await withViewer([], async (app) => {
        assert.equal(await app.driver.url(), 'zel://app/app.html');
      }, { sandbox, keepSandbox: true });
    } finally {
      await sandbox.remove();
    }
  });

  test('without a display the viewer reports why and exits with 101', async () => {
    const sandbox = makeSandbox();
    try {
      const env = { ...sandbox.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const outcome = await runViewer([], { env, cwd: sandbox.work }).exited;
      assert.equal(outcome.code, 101);
      assert.match(outcome.stderr, /^error while running ZEL Viewer: \S/);
    } finally {
      await sandbox.remove();
    }
  });
});
