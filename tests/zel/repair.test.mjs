import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import {
  zel,
  PDFLib,
  utf8,
  text,
  randomBytes,
  infoOf,
  pageTextRuns,
  treeEntries,
  removeEntries,
  replaceFiles,
  storeUncompressed,
  storedStream,
  overwrite,
} from './helpers.mjs';

const { PDFName, PDFDocument } = PDFLib;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const keys = await zel.generateKeyPair();

/** A signed, countersigned two-page container with payloads, media and a thumbnail. */
async function container(extra = {}) {
  const base = await PDFDocument.create();
  base.addPage();
  base.addPage();
  const bytes = await zel.createZel({
    type: 'org.example.quote',
    title: 'Quote',
    basePdf: await base.save(),
    payloads: [
      { name: 'a.bin', bytes: randomBytes(3000, 11), mediaType: 'application/octet-stream' },
      { name: 'b.bin', bytes: randomBytes(70000, 12), mediaType: 'application/octet-stream' },
    ],
    media: [
      { name: 'c.bin', bytes: randomBytes(3000, 13), mediaType: 'image/png' },
      { name: 'd.bin', bytes: randomBytes(9000, 14), mediaType: 'video/mp4' },
    ],
    thumbnail: { bytes: randomBytes(500, 15), mediaType: 'image/jpeg' },
    sign: { privateKeyJwk: keys.privateKeyJwk, signer: 'Acme' },
    ...extra,
  });
  return (await zel.countersignZel(bytes, { signer: 'Bob' })).bytes;
}

const LISTED = [
  'zel/data/a.bin',
  'zel/data/b.bin',
  'zel/media/c.bin',
  'zel/media/d.bin',
  'zel/thumbnail.jpg',
];
const original = await container();

/** Destroys the middle of a file's stored stream so it no longer decodes. */
async function destroyStream(bytes, name) {
  const { offset, length } = await storedStream(bytes, name);
  return overwrite(bytes, offset + 10, length - 20);
}

test('an intact container is rebuilt unchanged in value, signatures still valid', async () => {
  const result = await zel.repairZel(original);
  assert.deepEqual([result.ok, result.lost, result.report], [true, [], []]);
  const before = await zel.readZel(original);
  const after = await zel.readZel(result.bytes);
  assert.deepEqual(after.files.get('zel/manifest.json'), before.files.get('zel/manifest.json'));
  assert.deepEqual(
    after.files.get('zel/manifest-backup.json'),
    before.files.get('zel/manifest.json'),
  );
  assert.deepEqual(result.manifest, before.manifest);
  const names = [
    'zel/manifest.json',
    ...LISTED,
    'zel/signatures/countersign-1.json',
    'zel/manifest-backup.json',
  ];
  assert.deepEqual([...after.files.keys()], names);
  for (const name of names) assert.deepEqual(after.files.get(name), before.files.get(name), name);
  assert.equal((await PDFDocument.load(result.bytes)).getPageCount(), 2);

  const chain = await zel.verifyZelSignatures(result.bytes);
  assert.equal(chain.issuer.valid, true);
  assert.equal(chain.allValid, true);

  const stored = (await treeEntries(result.bytes)).map(({ name, fileSpec, stream }) => [
    name,
    fileSpec.lookup(PDFName.of('Desc')).decodeText(),
    stream.dict.lookup(PDFName.of('Subtype')).decodeText(),
  ]);
  assert.deepEqual(stored, [
    ['zel/manifest.json', 'ZEL manifest', 'application/json'],
    ['zel/data/a.bin', 'ZEL embedded file', 'application/octet-stream'],
    ['zel/data/b.bin', 'ZEL embedded file', 'application/octet-stream'],
    ['zel/media/c.bin', 'ZEL embedded file', 'image/png'],
    ['zel/media/d.bin', 'ZEL embedded file', 'video/mp4'],
    ['zel/thumbnail.jpg', 'ZEL embedded file', 'image/jpeg'],
    ['zel/signatures/countersign-1.json', 'ZEL embedded file', 'application/octet-stream'],
    ['zel/manifest-backup.json', 'ZEL manifest backup copy', 'application/json'],
  ]);
  const info = await infoOf(result.bytes);
  assert.equal(info.Keywords, 'ZEL/1.2 org.example.quote');
  assert.equal(info.Title, undefined);
  assert.ok(!String(info.Producer).includes('zel-js'));
});

test('manifest sources: main copy, backup copy, raw scan', async () => {
  const noMain = await zel.repairZel(await removeEntries(original, 'zel/manifest.json'));
  assert.deepEqual([noMain.ok, noMain.report], [true, ['manifest restored from backup copy']]);

  const neither = await removeEntries(
    original,
    'zel/manifest.json',
    'zel/manifest-backup.json',
    'zel/data/a.bin',
  );
  const scanned = await zel.repairZel(neither);
  assert.deepEqual(scanned.report, [
    'manifest recovered by raw scan',
    'zel/data/a.bin: recovered by raw scan',
  ]);
  assert.equal(scanned.ok, true);
  assert.equal((await zel.verifyZelSignatures(scanned.bytes)).allValid, true);

  // An unparsable main manifest falls back to the backup as well.
  const garbled = await zel.repairZel(
    await replaceFiles(original, { 'zel/manifest.json': '{"zel":"1.2"' }),
  );
  assert.deepEqual(garbled.report, ['manifest restored from backup copy']);
});

test('a file the PDF library cannot load is rebuilt on a cover page from its streams', async () => {
  const headerless = original.slice();
  headerless.set(utf8('%XYZ-'), 0);
  const result = await zel.repairZel(headerless);
  assert.match(result.report[0], /^container parse failed: .+/);
  assert.deepEqual(result.report.slice(1), [
    'manifest recovered by raw scan',
    ...LISTED.map((name) => `${name}: recovered by raw scan`),
    'original pages unrecoverable \u2014 generated a recovery cover page',
  ]);
  assert.equal(result.ok, true);
  const runs = await pageTextRuns(result.bytes);
  assert.equal(runs[0].text, 'Quote (recovered)');
  assert.equal(runs[1].text, 'This file was rebuilt by ZEL repair.');
  assert.equal(runs[2].text, result.report[0].slice(0, 90));
  assert.equal(
    runs[1 + result.report.length].text.replace('\u0097', '\u2014'),
    result.report.at(-1),
  );
  // Countersignature files the walk could not read are not searched for.
  assert.deepEqual(zel.countersignFiles((await zel.readZel(result.bytes)).files), []);

  const untitled = await zel.createZel({ type: 't', payloads: [{ name: 'p', json: 1 }] });
  const broken = untitled.slice();
  broken.set(utf8('%XYZ-'), 0);
  assert.equal(
    (await pageTextRuns((await zel.repairZel(broken)).bytes))[0].text,
    'ZEL document (recovered)',
  );
});

test('listed files come back from copy or parity, in entry order, or are lost', async () => {
  let damaged = await storeUncompressed(original, 'zel/data/b.bin');
  damaged = await storeUncompressed(damaged, 'zel/media/d.bin');
  damaged = await removeEntries(damaged, 'zel/manifest.json');
  damaged = await destroyStream(damaged, 'zel/data/a.bin');
  damaged = await destroyStream(damaged, 'zel/media/c.bin');
  const b = await storedStream(damaged, 'zel/data/b.bin');
  damaged = overwrite(damaged, b.offset + 5000, 3000, 0x55);
  const d = await storedStream(damaged, 'zel/media/d.bin');
  damaged = overwrite(damaged, d.offset + 100, 5000, 0x55);

  const result = await zel.repairZel(damaged);
  assert.deepEqual(result.report, [
    'manifest restored from backup copy',
    'zel/data/a.bin: restored from redundant copy',
    'zel/data/b.bin: repaired via parity block',
    'zel/media/c.bin: UNRECOVERABLE',
    'zel/media/d.bin: UNRECOVERABLE',
  ]);
  assert.deepEqual(result.lost, ['zel/media/c.bin', 'zel/media/d.bin']);
  assert.equal(result.ok, false);
  const rebuilt = await zel.readZel(result.bytes);
  assert.equal(sha(rebuilt.files.get('zel/data/b.bin')), result.manifest.payloads[1].sha256);
  assert.deepEqual((await rebuilt.verify()).problems, [
    'missing embedded file: zel/media/c.bin',
    'missing embedded file: zel/media/d.bin',
  ]);
});

test('the recovery layer is found among salvaged streams; bad copy text passes on to parity', async () => {
  const files = await zel.extractEmbeddedFiles(original);
  const layer = JSON.parse(text(files.get('zel/recovery.json')));
  const goodCopy = Buffer.from(files.get('zel/data/a.bin')).toString('base64');
  let damaged = await storeUncompressed(original, 'zel/data/a.bin');
  damaged = await replaceFiles(damaged, {
    'zel/recovery.json': null,
    // Earlier in the file but without a chunk size: not a recovery layer.
    'zel/decoy.json': JSON.stringify({
      files: layer.files,
      copies: { 'zel/data/a.bin': goodCopy },
    }),
    'zel/stray-layer.json': JSON.stringify({
      ...layer,
      copies: { 'zel/data/a.bin': '***not base64***' },
    }),
  });
  const a = await storedStream(damaged, 'zel/data/a.bin');
  damaged = overwrite(damaged, a.offset + 10, 100, 0x41);
  const result = await zel.repairZel(damaged);
  assert.deepEqual(result.report, ['zel/data/a.bin: repaired via parity block']);
  assert.equal(result.ok, true);
});

test('entries without a hash, newer major versions and non-containers', async () => {
  const manifest = JSON.parse(
    text((await zel.extractEmbeddedFiles(original)).get('zel/manifest.json')),
  );
  delete manifest.payloads[0].sha256;
  manifest.zel = '2.0';
  const changed = zel.prettyJson(manifest);
  const result = await zel.repairZel(
    await replaceFiles(original, {
      'zel/manifest.json': changed,
      'zel/manifest-backup.json': changed,
    }),
  );
  assert.deepEqual(result.report, ['zel/data/a.bin: UNRECOVERABLE']);
  assert.deepEqual(result.lost, ['zel/data/a.bin']);
  assert.equal((await infoOf(result.bytes)).Keywords, 'ZEL/2.0 org.example.quote');
  await assert.rejects(zel.readZel(result.bytes), {
    message: 'Unsupported ZEL major version: 2.0',
  });

  const plain = await PDFDocument.create();
  plain.addPage();
  for (const damaged of [(await plain.save()).slice(0, 300), utf8('')]) {
    const fatal = await zel.repairZel(damaged);
    assert.deepEqual(Object.keys(fatal), ['ok', 'lost', 'report']);
    assert.deepEqual([fatal.ok, fatal.lost, fatal.report.length], [false, [], 2]);
    assert.match(fatal.report[0], /^container parse failed: /);
    assert.equal(fatal.report[1], 'FATAL: no manifest recoverable');
  }
});

test('parity repair replaces exactly one bad chunk', async () => {
  const file = randomBytes(10000, 21);
  const chunks = [0, 4096, 8192].map((o) => sha(file.subarray(o, o + 4096)).slice(0, 8));
  const parity = new Uint8Array(4096);
  for (let o = 0; o < file.length; o += 4096)
    file.subarray(o, o + 4096).forEach((v, i) => {
      parity[i] ^= v;
    });
  const record = { size: 10000, chunks, parity: Buffer.from(parity).toString('base64') };
  const damage = (offset, length) => overwrite(file, offset, length, 7);

  assert.deepEqual(await zel.parityRepair(damage(0, 4096), record), file);
  assert.deepEqual(await zel.parityRepair(damage(9000, 500), { ...record, chunkSize: 4096 }), file);
  assert.deepEqual(
    await zel.parityRepair(damage(9000, 10), { ...record, chunks: chunks.slice(0, 2) }),
    file,
  );
  const nothing = [
    ['no bad chunk', file, record],
    ['two bad chunks', damage(4000, 200), record],
    ['size differs', file.subarray(1), record],
    ['no parity', damage(0, 10), { ...record, parity: undefined }],
    ['no chunks', damage(0, 10), { ...record, chunks: undefined }],
    ['chunk size zero', damage(0, 10), { ...record, chunkSize: 0 }],
    ['chunk size fractional', damage(0, 10), { ...record, chunkSize: 4096.5 }],
    ['chunk size text', damage(0, 10), { ...record, chunkSize: '4096' }],
    ['parity not base64', damage(0, 10), { ...record, parity: '@@@@' }],
    ['missing prefix and a bad chunk', damage(0, 10), { ...record, chunks: chunks.slice(0, 2) }],
  ];
  for (const [label, bytes, rec] of nothing)
    assert.equal(await zel.parityRepair(bytes, rec), undefined, label);
});

test('the raw scan collects every stream, inflated when it inflates', async () => {
  const packed = deflateSync(utf8('inflated text'));
  const input = Buffer.concat([
    utf8('junk stream\r\nplain one\r\nendstream '),
    utf8('stream\n'),
    packed,
    utf8('\nendstream'),
    utf8('stream\nendstream'),
    utf8(' stream\rCR only\nendstream'),
    utf8('stream no end here'),
  ]);
  const streams = await zel.salvageStreams(new Uint8Array(input));
  assert.deepEqual(streams.map(text), ['plain one', 'inflated text', 'CR only']);
  assert.equal(zel.sniffManifest(utf8('{"zel":"1.2","id":"x","type":"t"}')).id, 'x');
  for (const bad of [
    '{"zel":"1.2","id":"","type":"t"}',
    '{"zel":0,"id":"x","type":"t"}',
    '[1]',
    'null',
    '{oops',
  ]) {
    assert.equal(zel.sniffManifest(utf8(bad)), undefined, bad);
  }
  assert.equal(zel.sniffManifest(undefined), undefined);
});

test('indexOfBytes agrees with Buffer.indexOf at every alignment', () => {
  const pattern = utf8('endstream');
  for (let trial = 0; trial < 60; trial++) {
    const backing = randomBytes(70000 + trial * 37, trial + 1).map((v) => 97 + (v % 4));
    const hay = backing.subarray(trial % 3);
    for (let k = 0; k < trial % 4; k++)
      hay.set(pattern, (trial * 7919 * (k + 1)) % (hay.length - 9));
    const start = (trial * 131) % 5000;
    const expected = Buffer.from(hay.buffer, hay.byteOffset, hay.length).indexOf(
      Buffer.from(pattern),
      start,
    );
    assert.equal(zel.indexOfBytes(hay, pattern, start), expected, `trial ${trial}`);
  }
  // Matches around the search's internal block edges (4 KiB, then 8 KiB further on).
  for (const skew of [0, 1]) {
    for (const at of [4093, 4094, 4095, 4096, 4097, 12286, 12287, 12288, 12289]) {
      const backing = new Uint8Array(100000).fill(0x61);
      backing.set(pattern, skew + at);
      const hay = backing.subarray(skew);
      for (const start of [0, 1])
        assert.equal(zel.indexOfBytes(hay, pattern, start), at, `${skew}/${at}/${start}`);
    }
  }
  assert.equal(zel.indexOfBytes(utf8('abcabc'), utf8('abc'), 1), 3);
  assert.equal(zel.indexOfBytes(utf8('abc'), utf8('abcd')), -1);
});
