import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  zel,
  PDFLib,
  utf8,
  text,
  randomBytes,
  pageTextRuns,
  infoOf,
  treeEntries,
} from './helpers.mjs';

const { PDFName, PDFDocument } = PDFLib;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

async function storedManifest(bytes) {
  const files = await zel.extractEmbeddedFiles(bytes);
  return { raw: text(files.get('zel/manifest.json')), files };
}

test('manifest members are written in their fixed order', async () => {
  const { privateKeyJwk } = await zel.generateKeyPair();
  const thumbnail = { bytes: utf8('img') };
  const cases = [
    [{ type: 't' }, ['zel', 'id', 'type', 'created', 'modified', 'payloads', 'media']],
    [
      {
        type: 't',
        title: 'T',
        generator: { app: 'A' },
        replyTo: { url: 'u' },
        data: 0,
        extensions: { 'x.y': {} },
        thumbnail,
      },
      [
        'zel',
        'id',
        'type',
        'title',
        'created',
        'modified',
        'generator',
        'replyTo',
        'data',
        'payloads',
        'media',
        'extensions',
        'thumbnail',
      ],
    ],
    [
      { type: 't', thumbnail, sign: { privateKeyJwk } },
      ['zel', 'id', 'type', 'created', 'modified', 'payloads', 'media', 'thumbnail', 'extensions'],
    ],
    [
      { type: 't', title: '', data: null },
      ['zel', 'id', 'type', 'created', 'modified', 'data', 'payloads', 'media'],
    ],
  ];
  for (const [options, members] of cases) {
    const { raw } = await storedManifest(await zel.createZel(options));
    assert.deepEqual(Object.keys(JSON.parse(raw)), members, JSON.stringify(options));
  }
});

test('manifest values, stored as pretty JSON with a byte-identical backup', async () => {
  const bytes = await zel.createZel({
    type: 'org.example.quote',
    id: 'fixed-id',
    created: '2024-01-02T03:04:05.678Z',
    data: { total: 1.5 },
    payloads: [
      { name: 'quote.json', json: { b: 1, a: [1, 2] }, role: 'quote' },
      {
        name: 'zel/custom/x.bin',
        bytes: new Uint8Array([1, 2, 3]),
        mediaType: 'application/octet-stream',
        role: '',
      },
      { name: 'empty.json' },
    ],
    media: [
      {
        name: 'pic.png',
        bytes: utf8('PNG'),
        mediaType: 'image/png',
        caption: 'A picture',
        role: 'photo',
      },
    ],
  });
  const { raw, files } = await storedManifest(bytes);
  assert.equal(text(files.get('zel/manifest-backup.json')), raw);
  const manifest = JSON.parse(raw);
  assert.equal(raw, zel.prettyJson(manifest));
  const quote = zel.prettyJson({ b: 1, a: [1, 2] });
  assert.equal(text(files.get('zel/data/quote.json')), quote);
  assert.deepEqual(manifest, {
    zel: '1.2',
    id: 'fixed-id',
    type: 'org.example.quote',
    created: '2024-01-02T03:04:05.678Z',
    modified: '2024-01-02T03:04:05.678Z',
    data: { total: 1.5 },
    payloads: [
      {
        name: 'zel/data/quote.json',
        mediaType: 'application/json',
        role: 'quote',
        sha256: sha(utf8(quote)),
        size: utf8(quote).length,
      },
      {
        name: 'zel/custom/x.bin',
        mediaType: 'application/octet-stream',
        sha256: sha(new Uint8Array([1, 2, 3])),
        size: 3,
      },
      {
        name: 'zel/data/empty.json',
        mediaType: 'application/json',
        sha256: sha(new Uint8Array(0)),
        size: 0,
      },
    ],
    media: [
      {
        name: 'zel/media/pic.png',
        mediaType: 'image/png',
        role: 'photo',
        caption: 'A picture',
        sha256: sha(utf8('PNG')),
        size: 3,
      },
    ],
  });
  assert.deepEqual(Object.keys(manifest.media[0]), [
    'name',
    'mediaType',
    'role',
    'caption',
    'sha256',
    'size',
  ]);

  const defaults = JSON.parse((await storedManifest(await zel.createZel({ type: 't' }))).raw);
  assert.match(
    defaults.id,
    /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
  );
  assert.match(defaults.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(defaults.modified, defaults.created);
});

test('thumbnail names come from the media type', async () => {
  const cases = [
    [undefined, 'zel/thumbnail.webp', 'image/webp'],
    ['image/jpeg', 'zel/thumbnail.jpg', 'image/jpeg'],
    ['image/png', 'zel/thumbnail.png', 'image/png'],
  ];
  for (const [mediaType, name, recorded] of cases) {
    const bytes = await zel.createZel({ type: 't', thumbnail: { bytes: utf8('img'), mediaType } });
    const reader = await zel.readZel(bytes);
    assert.equal(reader.manifest.thumbnail.name, name);
    assert.equal(reader.manifest.thumbnail.mediaType, recorded);
    assert.equal(text(reader.getThumbnail().bytes), 'img');
  }
  await assert.rejects(
    zel.createZel({ type: 't', thumbnail: { bytes: utf8('x'), mediaType: 'png' } }),
  );
});

test('attachments: order, descriptions, media types, Flate streams with Size and dates', async () => {
  const bytes = await zel.createZel({
    type: 't',
    payloads: [
      { name: 'b.json', json: 1 },
      { name: 'a.json', json: 2 },
    ],
    media: [{ name: 'clip.mp4', bytes: utf8('video'), mediaType: 'video/mp4' }],
    thumbnail: { bytes: utf8('img'), mediaType: 'image/png' },
  });
  const entries = await treeEntries(bytes);
  const rows = entries.map(({ name, fileSpec, stream }) => {
    const params = stream.dict.lookup(PDFName.of('Params'));
    return [
      name,
      fileSpec.lookup(PDFName.of('Desc')).decodeText(),
      stream.dict.lookup(PDFName.of('Subtype')).decodeText(),
      stream.dict.lookup(PDFName.of('Filter')).toString(),
      params.lookup(PDFName.of('Size')).asNumber(),
      fileSpec.lookup(PDFName.of('F')).decodeText(),
      fileSpec.lookup(PDFName.of('UF')).decodeText(),
    ];
  });
  const manifestSize = rows[0][4];
  const recoverySize = rows[1][4];
  assert.deepEqual(rows, [
    [
      'zel/manifest.json',
      'ZEL manifest (open spec)',
      'application/json',
      '/FlateDecode',
      manifestSize,
      'zel/manifest.json',
      'zel/manifest.json',
    ],
    [
      'zel/recovery.json',
      'ZEL recovery data',
      'application/json',
      '/FlateDecode',
      recoverySize,
      'zel/recovery.json',
      'zel/recovery.json',
    ],
    [
      'zel/data/b.json',
      'ZEL embedded file (application/json)',
      'application/json',
      '/FlateDecode',
      1,
      'zel/data/b.json',
      'zel/data/b.json',
    ],
    [
      'zel/data/a.json',
      'ZEL embedded file (application/json)',
      'application/json',
      '/FlateDecode',
      1,
      'zel/data/a.json',
      'zel/data/a.json',
    ],
    [
      'zel/media/clip.mp4',
      'ZEL embedded file (video/mp4)',
      'video/mp4',
      '/FlateDecode',
      5,
      'zel/media/clip.mp4',
      'zel/media/clip.mp4',
    ],
    [
      'zel/thumbnail.png',
      'ZEL embedded file (image/png)',
      'image/png',
      '/FlateDecode',
      3,
      'zel/thumbnail.png',
      'zel/thumbnail.png',
    ],
    [
      'zel/manifest-backup.json',
      'ZEL manifest backup copy',
      'application/json',
      '/FlateDecode',
      manifestSize,
      'zel/manifest-backup.json',
      'zel/manifest-backup.json',
    ],
  ]);
  const dates = entries.flatMap(({ stream }) => {
    const params = stream.dict.lookup(PDFName.of('Params'));
    return ['CreationDate', 'ModDate'].map((k) => params.lookup(PDFName.of(k)).decodeText());
  });
  assert.equal(new Set(dates).size, 1);
  assert.match(dates[0], /^D:\d{14}/);

  const withoutRecovery = await zel.createZel({
    type: 't',
    recovery: false,
    payloads: [{ name: 'p', json: 1 }],
  });
  assert.deepEqual(
    (await treeEntries(withoutRecovery)).map((e) => e.name),
    ['zel/manifest.json', 'zel/data/p', 'zel/manifest-backup.json'],
  );
});

test('document information as the writer sets it', async () => {
  const full = await infoOf(
    await zel.createZel({
      type: 'org.x.y',
      title: 'Quote 7',
      generator: { app: 'Acme', version: '2' },
    }),
  );
  assert.equal(full.Keywords, 'ZEL/1.2 org.x.y');
  assert.equal(full.Title, 'Quote 7');
  assert.equal(full.Creator, 'Acme (ZEL 1.2)');
  assert.equal(full.Producer, 'zel-js sdk (ZEL 1.2)');

  const bare = await infoOf(await zel.createZel({ type: 'org.x.y', generator: { version: '2' } }));
  assert.equal(bare.Title, undefined);
  assert.ok(!String(bare.Creator).includes('(ZEL 1.2)'));

  const base = await PDFDocument.create();
  base.addPage();
  base.setAuthor('Base Author');
  base.setCreator('Base Creator');
  base.setTitle('Base Title');
  const onBase = await infoOf(await zel.createZel({ type: 'org.x.y', basePdf: await base.save() }));
  assert.equal(onBase.Author, 'Base Author');
  assert.equal(onBase.Creator, 'Base Creator');
  assert.equal(onBase.Title, 'Base Title');
  assert.equal(onBase.Producer, 'zel-js sdk (ZEL 1.2)');
});

test('recovery layer: compact JSON, chunk prefixes, XOR parity and copies up to 65536 bytes', async () => {
  const file4097 = randomBytes(4097, 5);
  const payloads = [
    { name: 'p4097.bin', bytes: file4097 },
    { name: 'empty.bin', bytes: new Uint8Array(0) },
    { name: 'limit.bin', bytes: randomBytes(65536, 6) },
    { name: 'over.bin', bytes: randomBytes(65537, 7) },
  ];
  const { privateKeyJwk } = await zel.generateKeyPair();
  const bytes = await zel.createZel({
    type: 't',
    payloads,
    media: [
      { name: 'small.bin', bytes: randomBytes(10, 8), mediaType: 'application/octet-stream' },
    ],
    thumbnail: { bytes: utf8('thumb') },
    sign: { privateKeyJwk },
  });
  const files = await zel.extractEmbeddedFiles(bytes);
  const raw = text(files.get('zel/recovery.json'));
  const layer = JSON.parse(raw);
  assert.equal(raw, JSON.stringify(layer));
  assert.deepEqual(Object.keys(layer), ['zel', 'chunkSize', 'files', 'copies']);
  assert.equal(layer.zel, '1.2');
  assert.equal(layer.chunkSize, 4096);
  assert.deepEqual(Object.keys(layer.files), [
    'zel/manifest.json',
    'zel/data/p4097.bin',
    'zel/data/empty.bin',
    'zel/data/limit.bin',
    'zel/data/over.bin',
    'zel/media/small.bin',
    'zel/thumbnail.webp',
  ]);
  assert.deepEqual(Object.keys(layer.copies), [
    'zel/data/p4097.bin',
    'zel/data/empty.bin',
    'zel/data/limit.bin',
  ]);
  assert.equal(layer.copies['zel/data/limit.bin'], b64(payloads[2].bytes));
  assert.equal(layer.copies['zel/data/empty.bin'], '');

  const record = layer.files['zel/data/p4097.bin'];
  assert.deepEqual(Object.keys(record), ['size', 'sha256', 'chunks', 'parity']);
  assert.deepEqual(record.chunks, [
    sha(file4097.subarray(0, 4096)).slice(0, 8),
    sha(file4097.subarray(4096)).slice(0, 8),
  ]);
  const parity = file4097.slice(0, 4096);
  parity[0] ^= file4097[4096];
  assert.equal(record.parity, b64(parity));
  assert.equal(record.sha256, sha(file4097));

  assert.deepEqual(layer.files['zel/data/empty.bin'], {
    size: 0,
    sha256: sha(new Uint8Array(0)),
    chunks: [],
    parity: 'A'.repeat(5462) + '==',
  });
  // The manifest record covers the signed manifest bytes as stored.
  const manifestBytes = files.get('zel/manifest.json');
  assert.ok(text(manifestBytes).includes('"signature"'));
  assert.equal(layer.files['zel/manifest.json'].sha256, sha(manifestBytes));
  assert.equal(layer.files['zel/manifest.json'].size, manifestBytes.length);
});

test('cover page: title, at most 38 summary lines cut to 90 characters, footer', async () => {
  const lines = Array.from({ length: 50 }, (_, i) => (i === 0 ? 'x'.repeat(120) : i));
  const runs = await pageTextRuns(
    await zel.createZel({ type: 't', title: 'Quote 7', summaryLines: lines }),
  );
  assert.deepEqual(runs[0], { size: 22, x: 60, y: 751.89, text: 'Quote 7' });
  const body = runs.filter((r) => r.size === 11);
  assert.equal(body.length, 38);
  assert.deepEqual(body[0], { size: 11, x: 60, y: 717.89, text: 'x'.repeat(90) });
  assert.deepEqual(body[37], { size: 11, x: 60, y: 88.89, text: '37' });
  assert.deepEqual(runs.at(-1), {
    size: 9,
    x: 60,
    y: 46,
    text: 'This file carries a machine-readable ZEL data layer. It is a standard PDF.',
  });

  const untitled = await pageTextRuns(await zel.createZel({ type: 't' }));
  assert.equal(untitled[0].text, 'ZEL Document');
  const emptyTitle = await pageTextRuns(
    await zel.createZel({ type: 't', title: '', summaryLines: ['one'] }),
  );
  assert.deepEqual(
    emptyTitle.map((r) => r.text),
    ['one', 'This file carries a machine-readable ZEL data layer. It is a standard PDF.'],
  );
  // Characters the standard font cannot draw must not break the writer.
  const exotic = await pageTextRuns(
    await zel.createZel({ type: 't', title: '見積 ✓', summaryLines: ['a\nb'] }),
  );
  assert.equal(exotic.length, 3);
});

test('a base PDF keeps its pages and embedded files; new entries come after them', async () => {
  const base = await PDFDocument.create();
  base.addPage();
  base.addPage();
  await base.attach(utf8('old manifest'), 'zel/manifest.json', { mimeType: 'application/json' });
  await base.attach(utf8('keep me'), 'notes.txt', { mimeType: 'text/plain' });
  const bytes = await zel.createZel({ type: 'org.x', basePdf: await base.save() });
  const names = (await treeEntries(bytes)).map((e) => e.name);
  assert.deepEqual(names.slice(0, 3), ['zel/manifest.json', 'notes.txt', 'zel/manifest.json']);
  const reader = await zel.readZel(bytes);
  assert.equal(reader.manifest.type, 'org.x');
  assert.equal(text(reader.files.get('notes.txt')), 'keep me');
  assert.equal((await PDFDocument.load(bytes)).getPageCount(), 2);
});

test('createZel refuses what it cannot work with', async () => {
  await assert.rejects(zel.createZel({}), { message: 'ZEL: `type` is required (reverse-DNS)' });
  await assert.rejects(zel.createZel({ type: '' }), {
    message: 'ZEL: `type` is required (reverse-DNS)',
  });
  await assert.rejects(
    zel.createZel({
      type: 't',
      sign: { privateKeyJwk: { kty: 'EC', crv: 'P-256', x: 'AA', y: 'AA', d: 'AA' } },
    }),
  );
  await assert.rejects(zel.createZel({ type: 't', basePdf: utf8('not a pdf') }));
  const encrypted = await PDFDocument.create();
  encrypted.addPage();
  encrypted.context.trailerInfo.Encrypt = encrypted.context.register(
    encrypted.context.obj({ Filter: 'Standard' }),
  );
  await assert.rejects(zel.createZel({ type: 't', basePdf: await encrypted.save() }), /encrypted/i);
});
