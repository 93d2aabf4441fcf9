// save_file and overwrite_file through the real bridge, into a temporary Downloads folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeSandbox, startViewer } from './host-harness.mjs';

const b64 = (text) => Buffer.from(text).toString('base64');

describe('file commands through the bridge', () => {
  let sandbox;
  let app;
  const invoke = (command, args) =>
    app.driver.settle('return await zelHost.invoke(args[0], args[1]);', command, args)
      .then(({ ok, value, error }) => (ok ? { value } : { error }));

  before(async () => {
    sandbox = makeSandbox();
    app = await startViewer(sandbox);
  });
  after(async () => {
    await app?.stop();
    await sandbox?.remove();
  });

  test('save_file writes into Downloads under a safe, numbered name', async () => {
    mkdirSync(join(sandbox.downloads, 'data.csv'));
    const first = await invoke('save_file', { name: 'report.pdf', dataB64: b64('one') });
    const second = await invoke('save_file', { name: 'report.pdf', dataB64: b64('two') });
    const unsafe = await invoke('save_file', { name: 'a/b:c?.txt', dataB64: b64('three') });
    const besideFolder = await invoke('save_file', { name: 'data.csv', dataB64: '' });
    assert.deepEqual([first, second, unsafe, besideFolder], [
      { value: join(sandbox.downloads, 'report.pdf') },
      { value: join(sandbox.downloads, 'report (1).pdf') },
      { value: join(sandbox.downloads, 'a_b_c_.txt') },
      { value: join(sandbox.downloads, 'data (1).csv') },
    ]);
    assert.equal(readFileSync(second.value, 'utf8'), 'two');
    assert.equal(readFileSync(unsafe.value, 'utf8'), 'three');
    assert.equal(readFileSync(besideFolder.value, 'utf8'), '');
  });

  test('save_file answers "unknown path" while the Downloads folder is missing', async () => {
    const aside = `${sandbox.downloads}.aside`;
    renameSync(sandbox.downloads, aside);
    try {
      assert.deepEqual(await invoke('save_file', { name: 'a.txt', dataB64: '' }), { error: 'unknown path' });
    } finally {
      renameSync(aside, sandbox.downloads);
    }
    // Looked up again on every call.
    assert.deepEqual(await invoke('save_file', { name: 'a.txt', dataB64: '' }),
      { value: join(sandbox.downloads, 'a.txt') });
  });

  test('bad base64 and refused arguments reject with their texts and write nothing', async () => {
    const before = readdirSync(sandbox.downloads).sort();
    const cases = [
      [{ name: 'x.bin', dataB64: `${'A'.repeat(76)}\nAAAA` }, 'Invalid symbol 10, offset 76.'],
      [{ name: 'x.bin', dataB64: 'QQ' }, 'Invalid padding'],
    ];
    for (const [args, text] of cases) assert.deepEqual(await invoke('save_file', args), { error: text });
    for (const [command, args, argument] of [
      ['save_file', { name: 'x.bin' }, 'dataB64'],
      ['save_file', { name: 7, dataB64: '' }, 'name'],
      ['overwrite_file', { dataB64: '' }, 'path'],
    ]) {
      const { error } = await invoke(command, args);
      assert.ok(error.includes(command) && error.includes(argument), `${command}: ${error}`);
    }
    const { error } = await invoke('format_disk', {});
    assert.match(error, /format_disk/);
    assert.deepEqual(readdirSync(sandbox.downloads).sort(), before);
  });

  test('overwrite_file replaces or creates a file', async () => {
    const existing = join(sandbox.work, 'notes.txt');
    writeFileSync(existing, 'old text that is longer');
    const created = join(sandbox.work, 'new.txt');
    assert.deepEqual(await invoke('overwrite_file', { path: existing, dataB64: b64('new') }), { value: null });
    assert.deepEqual(await invoke('overwrite_file', { path: created, dataB64: b64('made') }), { value: null });
    assert.equal(readFileSync(existing, 'utf8'), 'new');
    assert.equal(readFileSync(created, 'utf8'), 'made');

    const missingFolder = await invoke('overwrite_file', { path: join(sandbox.work, 'no/such/f.txt'), dataB64: '' });
    assert.match(missingFolder.error, /^No such file or directory \(os error 2\)$/);
  });
});
