import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { zel, PDFLib, utf8, text, pdfWithTree } from './helpers.mjs';

const { PDFName, PDFString, PDFHexString, PDFNumber } = PDFLib;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A PDF whose tree root holds the given files in order (text values are UTF-8 encoded). */
function pdfWithFiles(files) {
  return pdfWithTree((ctx, h) => {
    const names = [];
    for (const [name, content] of files) names.push(h.key(name), h.file(content));
    return ctx.obj({ Names: names });
  });
}

function manifestWith(members = {}) {
  return JSON.stringify({
    zel: '1.2',
    id: 'doc-1',
    type: 'org.example.test',
    payloads: [],
    media: [],
    ...members,
  });
}

async function fileNames(bytes) {
  return [...(await zel.extractEmbeddedFiles(bytes)).keys()];
}

test("the walk reads kids before a node's own pairs, later duplicates win", async () => {
  const bytes = await pdfWithTree((ctx, h) => {
    const kid = h.node({ Names: [h.key('kid/a'), h.file('1'), h.key('dup'), h.file('from kid')] });
    return ctx.obj({
      Names: [h.key('root/b'), h.file('2'), h.key('dup'), h.file('from root')],
      Kids: [kid],
    });
  });
  const files = await zel.extractEmbeddedFiles(bytes);
  assert.deepEqual([...files.keys()], ['kid/a', 'dup', 'root/b']);
  assert.equal(text(files.get('dup')), 'from root');
});

test('the walk skips one broken pair or kid and goes on', async () => {
  const bytes = await pdfWithTree((ctx, h) => {
    const undecodable = ctx.register(ctx.stream(utf8('not zlib'), { Filter: 'FlateDecode' }));
    const cyclic = h.node({ Names: [h.key('in-cycle'), h.file('c')] });
    const root = ctx.obj({
      Kids: [PDFNumber.of(5), h.node({ Names: [h.key('good-kid'), h.file('k')] }), cyclic],
      Names: [
        h.key('value-not-dict'),
        PDFNumber.of(3),
        h.key('no-ef'),
        h.node({ Type: 'Filespec' }),
        h.key('uf-only'),
        h.file('from UF', 'UF'),
        h.key('f-not-stream'),
        h.node({ EF: { F: PDFNumber.of(1), UF: h.stream('ignored') } }),
        h.key('undecodable'),
        h.fileSpec(undecodable),
        h.key('ok'),
        h.file('fine'),
        h.key('odd-last-key'),
      ],
    });
    // A cycle back to the root and to itself must end the walk, not loop.
    const rootRef = ctx.register(root);
    ctx.lookup(cyclic).set(PDFName.of('Kids'), ctx.obj([cyclic, rootRef]));
    return rootRef;
  });
  const files = await zel.extractEmbeddedFiles(bytes);
  assert.deepEqual([...files.keys()], ['good-kid', 'in-cycle', 'uf-only', 'ok']);
  assert.equal(text(files.get('uf-only')), 'from UF');
});

test('tree keys are PDF text strings in either UTF-16 byte order or PDFDocEncoding', async () => {
  const le = [0xff, 0xfe, ...[...'zel/ü'].flatMap((c) => [c.charCodeAt(0), 0])];
  const bytes = await pdfWithTree((ctx, h) =>
    ctx.obj({
      Names: [
        PDFHexString.fromText('utf16be/é'),
        h.file('1'),
        PDFHexString.of(Buffer.from(le).toString('hex')),
        h.file('2'),
        PDFString.of('doc\\200enc'),
        h.file('3'),
        PDFNumber.of(7),
        h.file('4'),
      ],
    }),
  );
  assert.deepEqual(await fileNames(bytes), ['utf16be/é', 'zel/ü', 'doc\u2022enc', '7']);
});

test('wrong types in the tree: Names/EmbeddedFiles fail the read, Kids/Names inside count as absent', async () => {
  const wrongNames = await pdfWithTree((ctx, h, doc) => {
    doc.catalog.set(PDFName.of('Names'), ctx.obj([1, 2]));
  });
  const wrongRoot = await pdfWithTree((ctx, h, doc) => {
    doc.catalog.set(PDFName.of('Names'), ctx.obj({ EmbeddedFiles: 'JustAName' }));
  });
  for (const bytes of [wrongNames, wrongRoot]) {
    await assert.rejects(zel.extractEmbeddedFiles(bytes));
    await assert.rejects(zel.readZel(bytes));
    assert.equal(await zel.isZel(bytes), false);
  }
  const oddInside = await pdfWithTree((ctx, h) =>
    ctx.obj({ Kids: ctx.obj({}), Names: ctx.obj({}) }),
  );
  assert.deepEqual(await fileNames(oddInside), []);
});

test('readZel failures and the major version rule', async () => {
  const noTree = await pdfWithTree(() => undefined);
  await assert.rejects(zel.readZel(noTree), {
    message: 'Not a ZEL file: no embedded zel/manifest.json',
  });
  await assert.rejects(zel.readZel(utf8('not a pdf at all')), /PDF/);
  assert.equal(await zel.isZel(utf8('not a pdf at all')), false);

  const versions = [
    ['"1"', null],
    ['"1.0"', null],
    ['"1.9"', null],
    ['1.2', null],
    ['1', null],
    ['"2.0"', 'Unsupported ZEL major version: 2.0'],
    ['"01.2"', 'Unsupported ZEL major version: 01.2'],
    ['""', 'Unsupported ZEL major version: '],
    [undefined, 'Unsupported ZEL major version: undefined'],
    ['null', 'Unsupported ZEL major version: null'],
  ];
  for (const [zelValue, failure] of versions) {
    const member = zelValue === undefined ? '' : `"zel":${zelValue},`;
    const bytes = await pdfWithFiles([['zel/manifest.json', `{${member}"id":"x","type":"t"}`]]);
    if (failure) await assert.rejects(zel.readZel(bytes), { message: failure }, String(zelValue));
    else assert.equal((await zel.readZel(bytes)).manifest.id, 'x');
    assert.equal(await zel.isZel(bytes), true);
  }
});

test('the backup is read only when the manifest name is absent', async () => {
  const backupOnly = await pdfWithFiles([
    ['zel/manifest-backup.json', manifestWith({ title: 'B' })],
  ]);
  assert.equal((await zel.readZel(backupOnly)).manifest.title, 'B');
  assert.equal(await zel.isZel(backupOnly), false);

  const brokenMain = await pdfWithFiles([
    ['zel/manifest.json', '{"zel": "1.2", broken'],
    ['zel/manifest-backup.json', manifestWith()],
  ]);
  await assert.rejects(zel.readZel(brokenMain), SyntaxError);
  assert.equal(await zel.isZel(brokenMain), true);

  const undecodableMain = await pdfWithTree((ctx, h) => {
    const bad = ctx.register(ctx.stream(utf8('garbage'), { Filter: 'FlateDecode' }));
    return ctx.obj({
      Names: [
        h.key('zel/manifest.json'),
        h.fileSpec(bad),
        h.key('zel/manifest-backup.json'),
        h.file(manifestWith({ title: 'from backup' })),
      ],
    });
  });
  assert.equal((await zel.readZel(undecodableMain)).manifest.title, 'from backup');
  assert.equal(await zel.isZel(undecodableMain), false);

  // A later duplicate that cannot be decoded leaves the earlier manifest in place.
  const laterBroken = await pdfWithTree((ctx, h) => {
    const bad = ctx.register(ctx.stream(utf8('garbage'), { Filter: 'FlateDecode' }));
    return ctx.obj({
      Names: [
        h.key('zel/manifest.json'),
        h.file(manifestWith({ title: 'first' })),
        h.key('zel/manifest.json'),
        h.fileSpec(bad),
      ],
    });
  });
  assert.equal(await zel.isZel(laterBroken), true);
  assert.equal((await zel.readZel(laterBroken)).manifest.title, 'first');

  for (const notObject of ['[1,2]', 'null', '"text"']) {
    const bytes = await pdfWithFiles([['zel/manifest.json', notObject]]);
    await assert.rejects(zel.readZel(bytes), undefined, notObject);
  }
});

test('verify checks presence, then size, then hash, in entry order', async () => {
  const twelve = '123456789012';
  const entries = {
    payloads: [
      { name: 'zel/data/a.json', size: 10, sha256: sha('wrong') },
      { name: 'zel/data/gone.json', size: 1 },
      { name: 'zel/data/plain.json' },
      { name: 'zel/data/string-size.json', size: '12' },
      { name: 'zel/data/upper.json', size: 12, sha256: sha(twelve).toUpperCase() },
      { name: 'zel/data/null-size.json', size: null, sha256: sha(twelve) },
    ],
    media: [{ name: 'zel/media/m.bin', sha256: sha('other') }],
    thumbnail: { name: 'zel/thumbnail.png' },
  };
  const files = ['a.json', 'plain.json', 'string-size.json', 'upper.json', 'null-size.json'].map(
    (n) => [`zel/data/${n}`, twelve],
  );
  const bytes = await pdfWithFiles([
    ['zel/manifest.json', manifestWith(entries)],
    ...files,
    ['zel/media/m.bin', twelve],
  ]);
  const result = await (await zel.readZel(bytes)).verify();
  assert.deepEqual(result, {
    ok: false,
    problems: [
      'size mismatch for zel/data/a.json: 12 != 10',
      'missing embedded file: zel/data/gone.json',
      'size mismatch for zel/data/string-size.json: 12 != 12',
      'sha256 mismatch for zel/data/upper.json',
      'sha256 mismatch for zel/media/m.bin',
      'missing embedded file: zel/thumbnail.png',
    ],
  });
  const clean = await pdfWithFiles([
    ['zel/manifest.json', manifestWith({ payloads: [{ name: 'p', size: 3, sha256: sha('abc') }] })],
    ['p', 'abc'],
  ]);
  assert.deepEqual(await (await zel.readZel(clean)).verify(), { ok: true, problems: [] });
});

test('accessors find entries by name or "/" suffix, first in manifest order', async () => {
  const manifest = manifestWith({
    data: null,
    payloads: [
      { name: 'zel/data/x.json' },
      { name: 'zel/other/x.json' },
      { name: 'zel/data/quote.json' },
      { name: 'zel/data/bin' },
      { name: 'zel/data/missing.json' },
    ],
    media: [{ name: 'zel/media/pic.png' }],
    thumbnail: { name: 'zel/thumbnail.webp', mediaType: 'image/webp', size: 3 },
  });
  const bytes = await pdfWithFiles([
    ['zel/manifest.json', manifest],
    ['zel/other/x.json', '{"which":"second"}'],
    ['zel/data/x.json', '{"which":"first"}'],
    ['zel/data/quote.json', '{"total":5}'],
    ['zel/data/bin', 'not json'],
    ['zel/media/pic.png', 'PNG'],
  ]);
  const reader = await zel.readZel(bytes);
  assert.deepEqual(reader.getPayload('x.json'), { which: 'first' });
  for (const name of ['quote.json', 'data/quote.json', 'zel/data/quote.json']) {
    assert.deepEqual(reader.getPayload(name), { total: 5 }, name);
  }
  assert.equal(reader.getPayload('uote.json'), undefined);
  assert.equal(reader.getPayload('missing.json'), undefined);
  assert.throws(() => reader.getPayload('bin'), SyntaxError);
  assert.equal(text(reader.getMedia('pic.png')), 'PNG');
  assert.equal(reader.getMedia('nothing.png'), undefined);
  assert.equal(reader.getData(), null);
  assert.deepEqual(reader.getThumbnail(), {
    name: 'zel/thumbnail.webp',
    mediaType: 'image/webp',
    size: 3,
  });

  const bare = await zel.readZel(await pdfWithFiles([['zel/manifest.json', manifestWith()]]));
  assert.equal(bare.getData(), undefined);
  assert.equal(bare.getThumbnail(), undefined);
});

test('an encrypted PDF is walked without decrypting', async () => {
  const bytes = await pdfWithTree((ctx, h, doc) => {
    ctx.trailerInfo.Encrypt = ctx.register(ctx.obj({ Filter: 'Standard', V: 2, R: 3 }));
    return ctx.obj({ Names: [h.key('zel/manifest.json'), h.file('\u0001\u0002 enciphered')] });
  });
  assert.equal(
    text((await zel.extractEmbeddedFiles(bytes)).get('zel/manifest.json')),
    '\u0001\u0002 enciphered',
  );
  await assert.rejects(zel.readZel(bytes), SyntaxError);
});
