// Local-file URLs: the page reads files and byte ranges from the viewer's loopback server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, openSync, writeFileSync, writeSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { makeSandbox, startViewer } from './host-harness.mjs';

// A raw GET with the headers given (fetch would set Host itself).
function rawGet(url, headers) {
  return new Promise((done, fail) => {
    const req = request(url, { headers }, (response) => {
      response.resume();
      response.on('end', () => done({ status: response.statusCode, headers: response.headers }));
    });
    req.on('error', fail);
    req.end();
  });
}

// One second of 8-bit mono PCM at `rate` samples per second.
function wav(rate) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + rate, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36);
  header.writeUInt32LE(rate, 40);
  const samples = Buffer.alloc(rate, 0);
  for (let i = 0; i < rate; i++) samples[i] = 128 + Math.round(60 * Math.sin(i / 4));
  return Buffer.concat([header, samples]);
}

describe('local-file URLs', () => {
  let sandbox;
  let app;
  const paths = {};
  // What the page sees of a fetch: status, exposed headers and the body's size and head.
  const pageFetch = (path, headers = {}) => app.driver.run(`
    const [path, headers] = args;
    const response = await fetch(zelHost.convertFileSrc(path), { headers });
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { status: response.status, contentRange: response.headers.get('content-range'),
             type: response.headers.get('content-type'), length: bytes.length,
             head: new TextDecoder().decode(bytes.slice(0, 8)) };`, path, headers);

  before(async () => {
    sandbox = makeSandbox();
    paths.small = join(sandbox.work, 'three.txt');
    writeFileSync(paths.small, 'abc');
    paths.odd = join(sandbox.work, 'Größe & Maß #1.txt');
    writeFileSync(paths.odd, 'umlaut');
    paths.big = join(sandbox.work, 'clip.mp4');
    const fd = openSync(paths.big, 'w');
    writeSync(fd, Buffer.from('....ftypisom'), 0, 12, 0);
    writeSync(fd, Buffer.from('END!'), 0, 4, 5_000_000 - 4);
    closeSync(fd);
    paths.wav = join(sandbox.work, 'tone.wav');
    writeFileSync(paths.wav, wav(8000));
    app = await startViewer(sandbox);
  });
  after(async () => {
    await app?.stop();
    await sandbox?.remove();
  });

  test('whole files, odd names and missing files', async () => {
    assert.deepEqual(await pageFetch(paths.small),
      { status: 200, contentRange: null, type: 'text/plain', length: 3, head: 'abc' });
    assert.equal((await pageFetch(paths.odd)).head, 'umlaut');
    assert.equal((await pageFetch(join(sandbox.work, 'gone.txt'))).status, 404);
  });

  test('byte ranges answer 206 with Content-Range, and 416 past the end', async () => {
    const first = await pageFetch(paths.big, { Range: 'bytes=0-' });
    assert.equal(first.status, 206);
    assert.match(first.contentRange, /^bytes 0-\d+\/5000000$/);
    assert.equal(first.head, '....ftyp');
    assert.equal(first.length, Number(/-(\d+)\//.exec(first.contentRange)[1]) + 1);
    const tail = await pageFetch(paths.big, { Range: 'bytes=4999996-' });
    assert.deepEqual([tail.status, tail.contentRange, tail.head], [206, 'bytes 4999996-4999999/5000000', 'END!']);
    const past = await pageFetch(paths.big, { Range: 'bytes=5000000-' });
    assert.deepEqual([past.status, past.contentRange, past.length], [416, 'bytes */5000000', 0]);
  });

  test('an audio element plays from a local-file URL', async () => {
    const outcome = await app.driver.run(`
      const audio = document.createElement('audio');
      audio.src = zelHost.convertFileSrc(args[0]);
      return await new Promise((done) => {
        audio.onerror = () => done('error ' + (audio.error && audio.error.code));
        audio.onloadedmetadata = () => done(audio.duration);
        setTimeout(() => done('timeout'), 15000);
      });`, paths.wav);
    assert.equal(outcome, 1);
  });

  test('refuses requests without the token or for another host, and allows only the app origin', async () => {
    const url = new URL(await app.driver.run('return zelHost.convertFileSrc(args[0]);', paths.small));
    const good = await rawGet(url, { Host: url.host, Origin: 'zel://app' });
    assert.equal(good.status, 200);
    assert.equal(good.headers['access-control-allow-origin'], 'zel://app');
    assert.equal(good.headers['accept-ranges'], 'bytes');

    const [, token, encoded] = url.pathname.split('/');
    const forgedToken = new URL(`/${token.replace(/./, (c) => (c === 'a' ? 'b' : 'a'))}/${encoded}`, url);
    const noToken = new URL(`/${encoded}`, url);
    for (const [target, host] of [[forgedToken, url.host], [noToken, url.host], [url, `localhost:${url.port}`],
      [url, 'attacker.example']]) {
      const answer = await rawGet(target, { Host: host });
      assert.equal(answer.status, 403, `${target.pathname} with Host ${host}`);
      assert.equal(answer.headers['access-control-allow-origin'], 'zel://app');
    }
  });
});
