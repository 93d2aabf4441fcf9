import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify } from 'node:crypto';
import { zel, PDFLib, utf8, text, infoOf, treeEntries, replaceFiles } from './helpers.mjs';

const { PDFName } = PDFLib;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** Sorted-member JSON written independently of the library (enough for these values). */
function canon(value) {
  if (Array.isArray(value)) return '[' + value.map(canon).join(',') + ']';
  if (value && typeof value === 'object') {
    return (
      '{' +
      Object.keys(value)
        .sort()
        .map((k) => JSON.stringify(k) + ':' + canon(value[k]))
        .join(',') +
      '}'
    );
  }
  return JSON.stringify(value);
}

/** Verifies an ES256 r||s signature with Node's own crypto. */
function nodeVerifies(publicKeyJwk, signatureB64, signedObject) {
  const key = createPublicKey({ key: publicKeyJwk, format: 'jwk' });
  const signature = Buffer.from(signatureB64, 'base64');
  assert.equal(signature.length, 64);
  return verify('sha256', utf8(canon(signedObject)), { key, dsaEncoding: 'ieee-p1363' }, signature);
}

const keys = await zel.generateKeyPair();

async function signedContainer(extra = {}) {
  return zel.createZel({
    type: 'org.example.quote',
    title: 'Quote',
    replyTo: { url: 'https://example.test/accept', label: 'Acme' },
    payloads: [{ name: 'quote.json', json: { total: 10 } }],
    media: [{ name: 'pic.png', bytes: utf8('PNG'), mediaType: 'image/png' }],
    sign: { privateKeyJwk: keys.privateKeyJwk, signer: 'Acme Ltd' },
    ...extra,
  });
}

async function manifestOf(bytes) {
  return JSON.parse(text((await zel.extractEmbeddedFiles(bytes)).get('zel/manifest.json')));
}

test('issuer signature: metadata layout and an ES256 signature Node accepts', async () => {
  const manifest = await manifestOf(await signedContainer());
  const meta = manifest.extensions['org.zel.signature'];
  assert.deepEqual(Object.keys(meta), ['alg', 'signer', 'signedAt', 'publicKeyJwk', 'signature']);
  assert.equal(meta.alg, 'ES256');
  assert.equal(meta.signer, 'Acme Ltd');
  assert.deepEqual(meta.publicKeyJwk, {
    kty: 'EC',
    crv: 'P-256',
    x: keys.privateKeyJwk.x,
    y: keys.privateKeyJwk.y,
  });
  assert.deepEqual(Object.keys(meta.publicKeyJwk), ['kty', 'crv', 'x', 'y']);
  assert.equal(meta.signature.length, 88);
  const { signature, ...unsignedMeta } = meta;
  const unsigned = { ...manifest, extensions: { 'org.zel.signature': unsignedMeta } };
  assert.ok(nodeVerifies(meta.publicKeyJwk, signature, unsigned));

  const noSigner = await manifestOf(
    await signedContainer({ sign: { privateKeyJwk: keys.privateKeyJwk } }),
  );
  assert.deepEqual(Object.keys(noSigner.extensions['org.zel.signature']), [
    'alg',
    'signedAt',
    'publicKeyJwk',
    'signature',
  ]);
  // The caller's extensions object is kept and not changed.
  const extensions = { 'org.example.x': { a: 1 } };
  const withExt = await manifestOf(await signedContainer({ extensions }));
  assert.deepEqual(Object.keys(withExt.extensions), ['org.example.x', 'org.zel.signature']);
  assert.deepEqual(extensions, { 'org.example.x': { a: 1 } });
});

test('issuer results for unsigned, intact, altered content and altered manifest', async () => {
  const signed = await signedContainer();
  const intact = await zel.verifyZelSignature(signed);
  assert.deepEqual(
    { ...intact, signedAt: undefined },
    {
      signed: true,
      validSignature: true,
      contentIntact: true,
      valid: true,
      signer: 'Acme Ltd',
      signedAt: undefined,
      publicKeyJwk: intact.publicKeyJwk,
      problems: [],
    },
  );

  const alteredPayload = await replaceFiles(signed, { 'zel/data/quote.json': '{"total":99}' });
  const payloadResult = await zel.verifyZelSignature(alteredPayload);
  assert.equal(payloadResult.validSignature, true);
  assert.equal(payloadResult.contentIntact, false);
  assert.equal(payloadResult.valid, false);
  assert.deepEqual(payloadResult.problems, ['size mismatch for zel/data/quote.json: 12 != 17']);
  assert.equal((await zel.verifyZelSignatures(alteredPayload)).allValid, false);

  const manifest = await manifestOf(signed);
  const edits = [
    (m) => {
      m.replyTo.url = 'https://attacker.test/';
    },
    (m) => {
      m.extensions['org.zel.signature'].signer = 'Someone Else';
    },
    (m) => {
      m.payloads[0].sha256 = '0'.repeat(64);
    },
    (m) => {
      m.title = 'Quote ';
    },
  ];
  const reader = await zel.readZel(signed);
  for (const edit of edits) {
    const copy = structuredClone(manifest);
    edit(copy);
    const result = await zel.verifyZelSignature({ manifest: copy, files: reader.files });
    assert.equal(result.validSignature, false, edit.toString());
    assert.equal(result.valid, false);
  }
  // The same edit in the file itself.
  const tampered = structuredClone(manifest);
  tampered.replyTo.url = 'https://attacker.test/';
  const tamperedText = zel.prettyJson(tampered);
  const tamperedFile = await replaceFiles(signed, {
    'zel/manifest.json': tamperedText,
    'zel/manifest-backup.json': tamperedText,
  });
  assert.equal((await zel.verifyZelSignature(tamperedFile)).validSignature, false);

  const unsignedDamaged = await replaceFiles(
    await zel.createZel({ type: 't', payloads: [{ name: 'p', json: 1 }] }),
    { 'zel/data/p': '2' },
  );
  assert.deepEqual(await zel.verifyZelSignature(unsignedDamaged), { signed: false });
  assert.deepEqual(await zel.verifyZelSignatures(unsignedDamaged), {
    issuer: { signed: false },
    countersignatures: [],
    allValid: true,
  });

  const noSignature = structuredClone(manifest);
  delete noSignature.extensions['org.zel.signature'].signature;
  assert.deepEqual(await zel.verifyZelSignature({ manifest: noSignature }), { signed: false });
  const badKey = structuredClone(manifest);
  badKey.extensions['org.zel.signature'].publicKeyJwk = { kty: 'EC' };
  const badKeyResult = await zel.verifyZelSignature({ manifest: badKey, files: reader.files });
  assert.equal(badKeyResult.validSignature, false);
  // The caller's manifest is not changed by verifying.
  assert.ok(manifest.extensions['org.zel.signature'].signature);
});

test('countersigning adds one entry bound to the manifest and earlier entries', async () => {
  const signed = await signedContainer();
  const first = await zel.countersignZel(signed, {
    signer: 'Bob',
    statement: 'I accept this document',
  });
  const entry = first.countersignature;
  assert.deepEqual(Object.keys(entry), [
    'zel',
    'seq',
    'role',
    'signer',
    'statement',
    'signedAt',
    'manifestSha256',
    'priorSignatures',
    'publicKeyJwk',
    'signature',
  ]);
  assert.equal(entry.zel, '1.2');
  assert.equal(entry.seq, 1);
  assert.equal(entry.role, 'acceptor');
  assert.deepEqual(entry.priorSignatures, []);
  assert.equal(entry.manifestSha256, sha(utf8(canon(await manifestOf(signed)))));
  const { signature, ...unsigned } = entry;
  assert.ok(nodeVerifies(entry.publicKeyJwk, signature, unsigned));

  const before = await zel.extractEmbeddedFiles(signed);
  const after = await zel.extractEmbeddedFiles(first.bytes);
  assert.deepEqual([...after.keys()], [...before.keys(), 'zel/signatures/countersign-1.json']);
  for (const [name, bytes] of before) assert.deepEqual(after.get(name), bytes, name);
  assert.equal(text(after.get('zel/signatures/countersign-1.json')), zel.prettyJson(entry));
  assert.deepEqual(await infoOf(first.bytes), await infoOf(signed));
  const stored = (await treeEntries(first.bytes)).at(-1);
  assert.equal(stored.fileSpec.lookup(PDFName.of('Desc')).decodeText(), 'ZEL countersignature by Bob');
  assert.equal(stored.stream.dict.lookup(PDFName.of('Subtype')).decodeText(), 'application/json');

  const second = await zel.countersignZel(first.bytes, {
    signer: 'Carol',
    role: 'witness',
    privateKeyJwk: keys.privateKeyJwk,
  });
  assert.equal(second.countersignature.seq, 2);
  assert.equal(second.countersignature.role, 'witness');
  assert.ok(!('statement' in second.countersignature));
  assert.deepEqual(second.countersignature.priorSignatures, [
    sha(after.get('zel/signatures/countersign-1.json')),
  ]);
  assert.equal(second.countersignature.publicKeyJwk.x, keys.privateKeyJwk.x);

  const chain = await zel.verifyZelSignatures(second.bytes);
  assert.equal(chain.allValid, true);
  assert.deepEqual(
    chain.countersignatures.map((c) => [c.seq, c.signer, c.role, c.statement, c.valid]),
    [
      [1, 'Bob', 'acceptor', 'I accept this document', true],
      [2, 'Carol', 'witness', undefined, true],
    ],
  );
  // Fresh keys per countersignature when none is given.
  const third = await zel.countersignZel(second.bytes, { signer: 'Dan' });
  assert.notEqual(third.countersignature.publicKeyJwk.x, entry.publicKeyJwk.x);
  assert.equal((await zel.verifyZelSignatures(third.bytes)).allValid, true);
});

test('countersignature numbering follows the highest number, gaps allowed', async () => {
  let bytes = await signedContainer();
  for (const signer of ['A', 'B', 'C']) bytes = (await zel.countersignZel(bytes, { signer })).bytes;
  const files = await zel.extractEmbeddedFiles(bytes);
  const gap = await replaceFiles(bytes, {
    'zel/signatures/countersign-2.json': null,
    'zel/signatures/countersign-3.json': null,
    'zel/signatures/countersign-03.json': files.get('zel/signatures/countersign-3.json'),
  });
  assert.deepEqual(zel.countersignFiles(await zel.extractEmbeddedFiles(gap)), [
    { name: 'zel/signatures/countersign-1.json', seq: 1 },
    { name: 'zel/signatures/countersign-03.json', seq: 3 },
  ]);
  const next = await zel.countersignZel(gap, { signer: 'D' });
  assert.equal(next.countersignature.seq, 4);
  assert.deepEqual(next.countersignature.priorSignatures, [
    sha(files.get('zel/signatures/countersign-1.json')),
    sha(files.get('zel/signatures/countersign-3.json')),
  ]);
  assert.ok((await zel.extractEmbeddedFiles(next.bytes)).has('zel/signatures/countersign-4.json'));
});

test('chain verification reasons', async () => {
  const signed = await signedContainer();
  const one = await zel.countersignZel(signed, { signer: 'Bob' });
  const two = await zel.countersignZel(one.bytes, { signer: 'Carol' });
  const files = await zel.extractEmbeddedFiles(two.bytes);
  const cs1 = text(files.get('zel/signatures/countersign-1.json'));
  const cs2 = JSON.parse(text(files.get('zel/signatures/countersign-2.json')));
  const manifest = await manifestOf(signed);
  const changedManifest = zel.prettyJson({ ...manifest, title: 'Changed' });

  const cases = [
    [
      'first removed',
      { 'zel/signatures/countersign-1.json': null },
      [[2, ['signature chain broken']]],
    ],
    [
      'first re-formatted',
      { 'zel/signatures/countersign-1.json': JSON.stringify(JSON.parse(cs1)) },
      [
        [1, []],
        [2, ['signature chain broken']],
      ],
    ],
    [
      'first is null',
      { 'zel/signatures/countersign-1.json': 'null' },
      [
        [undefined, ['unreadable']],
        [2, ['signature chain broken']],
      ],
    ],
    [
      'first is not JSON',
      { 'zel/signatures/countersign-1.json': '{oops' },
      [
        [undefined, ['unreadable']],
        [2, ['signature chain broken']],
      ],
    ],
    [
      'entry edited',
      { 'zel/signatures/countersign-2.json': zel.prettyJson({ ...cs2, signer: 'Mallory' }) },
      [
        [1, []],
        [2, ['signature invalid']],
      ],
    ],
    [
      'key unusable',
      {
        'zel/signatures/countersign-2.json': zel.prettyJson({
          ...cs2,
          publicKeyJwk: { kty: 'EC', crv: 'P-256', x: 'AA', y: 'AA' },
        }),
      },
      [
        [1, []],
        [2, ['signature unverifiable']],
      ],
    ],
    [
      'signature missing',
      { 'zel/signatures/countersign-2.json': zel.prettyJson({ ...cs2, signature: undefined }) },
      [
        [1, []],
        [2, ['signature unverifiable']],
      ],
    ],
    [
      'manifest changed',
      { 'zel/manifest.json': changedManifest },
      [
        [1, ['document changed after signing']],
        [2, ['document changed after signing']],
      ],
    ],
    [
      'everything wrong',
      {
        'zel/signatures/countersign-2.json': zel.prettyJson({
          ...cs2,
          manifestSha256: 'x',
          priorSignatures: [],
          signature: 'not base64!',
        }),
      },
      [
        [1, []],
        [2, ['document changed after signing', 'signature chain broken', 'signature unverifiable']],
      ],
    ],
  ];
  for (const [label, changes, expected] of cases) {
    const result = await zel.verifyZelSignatures(await replaceFiles(two.bytes, changes));
    assert.deepEqual(
      result.countersignatures.map((c) => [c.seq, c.reasons]),
      expected,
      label,
    );
    for (const c of result.countersignatures) assert.equal(c.valid, c.reasons.length === 0, label);
    assert.equal(result.allValid, false, label);
  }
  const changed = await zel.verifyZelSignatures(
    await replaceFiles(two.bytes, { 'zel/manifest.json': changedManifest }),
  );
  assert.equal(changed.issuer.validSignature, false);
  const unreadable = (
    await zel.verifyZelSignatures(
      await replaceFiles(two.bytes, { 'zel/signatures/countersign-1.json': 'null' }),
    )
  ).countersignatures[0];
  assert.deepEqual(unreadable, { valid: false, reasons: ['unreadable'] });
});

test('countersigning and verifying refuse what they cannot work with', async () => {
  const signed = await signedContainer();
  for (const options of [{}, { signer: '' }, undefined]) {
    await assert.rejects(zel.countersignZel(signed, options), {
      message: 'countersignZel: `signer` (name) is required',
    });
  }
  const notZel = await PDFLib.PDFDocument.create();
  notZel.addPage();
  await assert.rejects(zel.countersignZel(await notZel.save(), { signer: 'A' }), {
    message: 'Not a ZEL file: no embedded zel/manifest.json',
  });
  await assert.rejects(zel.countersignZel(signed, { signer: 'A', privateKeyJwk: { kty: 'EC' } }));
  await assert.rejects(zel.verifyZelSignatures(utf8('nope')));
  await assert.rejects(zel.verifyZelSignature(utf8('nope')));
  // A reader never makes verification fail.
  const odd = await zel.verifyZelSignatures({
    manifest: { extensions: { 'org.zel.signature': { signature: 5 } }, payloads: 'x' },
    files: new Map(),
  });
  assert.equal(odd.issuer.validSignature, false);
  assert.equal(odd.issuer.contentIntact, true);
});
