import test from 'node:test';
import assert from 'node:assert/strict';
import { zel, PDFLib, utf8, randomBytes } from './helpers.mjs';

const MUTATIONS = 200;

/** Deterministic generator for mutation choices (mulberry32). */
function rng(seed) {
  let a = seed >>> 0;
  return (n) => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

function mutate(bytes, pick) {
  const kind = pick(4);
  const at = pick(bytes.length);
  if (kind === 0) {
    const copy = bytes.slice();
    for (let i = 0, flips = 1 + pick(8); i < flips; i++) copy[pick(copy.length)] ^= 1 << pick(8);
    return copy;
  }
  if (kind === 1) return bytes.slice(0, at);
  const length = 1 + pick(kind === 2 ? 64 : 4096);
  if (kind === 2) return new Uint8Array([...bytes.subarray(0, at), ...bytes.subarray(at + length)]);
  // Overwrite a range with a repeated byte (zeroed chunks and the like).
  const copy = bytes.slice();
  copy.fill(pick(2) ? 0 : 0x20, at, at + length);
  return copy;
}

/** Whether a load with the library's own options fails, and how. */
async function loadFailure(bytes) {
  try {
    await PDFLib.PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
    return undefined;
  } catch (err) {
    return err;
  }
}

const DOCUMENTED = [/^Not a ZEL file: /, /^Unsupported ZEL major version: /];

function assertDocumentedReadFailure(err, loadError, label) {
  if (loadError) {
    assert.equal(err.message, loadError.message, label);
    return;
  }
  const documented =
    err instanceof SyntaxError ||
    err.constructor.name === 'UnexpectedObjectTypeError' ||
    DOCUMENTED.some((re) => re.test(err.message));
  assert.ok(documented, `${label}: undocumented failure ${err.stack}`);
}

test('mutated containers only ever fail in documented ways', { timeout: 300000 }, async () => {
  const keys = await zel.generateKeyPair();
  const signed = await zel.createZel({
    type: 'org.example.fuzz',
    title: 'Fuzz',
    payloads: [
      { name: 'p.json', json: { n: 1 } },
      { name: 'big.bin', bytes: randomBytes(9000, 3), mediaType: 'application/octet-stream' },
    ],
    media: [{ name: 'm.png', bytes: randomBytes(700, 4), mediaType: 'image/png' }],
    sign: { privateKeyJwk: keys.privateKeyJwk, signer: 'Fuzzer' },
  });
  const base = (await zel.countersignZel(signed, { signer: 'Bob' })).bytes;
  const pick = rng(20240611);
  const quiet = { warn: console.warn, log: console.log };
  console.warn = () => {};
  console.log = () => {};
  try {
    for (let round = 0; round < MUTATIONS; round++) {
      const input = mutate(base, pick);
      const label = `mutation ${round}`;
      assert.equal(typeof (await zel.isZel(input)), 'boolean', label);

      const loadError = await loadFailure(input);
      let reader;
      try {
        reader = await zel.readZel(input);
      } catch (err) {
        assertDocumentedReadFailure(err, loadError, label);
      }
      if (reader) {
        const integrity = await reader.verify();
        assert.equal(integrity.ok, integrity.problems.length === 0, label);
        const chain = await zel.verifyZelSignatures(reader);
        assert.equal(typeof chain.allValid, 'boolean', label);
      } else {
        await assert.rejects(zel.verifyZelSignatures(input), label);
      }

      const repaired = await zel.repairZel(input);
      assert.equal(typeof repaired.ok, 'boolean', label);
      assert.ok(
        repaired.report.every((line) => typeof line === 'string'),
        label,
      );
      if (repaired.bytes) {
        assert.equal(repaired.ok, repaired.lost.length === 0, label);
        const rebuilt = await zel.readZel(repaired.bytes);
        assert.deepEqual(rebuilt.manifest, repaired.manifest, label);
      } else {
        assert.equal(repaired.report.at(-1), 'FATAL: no manifest recoverable', label);
      }
    }
  } finally {
    console.warn = quiet.warn;
    console.log = quiet.log;
  }
});

test(
  'hostile inputs end: deep or cyclic trees, endless and oversized streams',
  { timeout: 120000 },
  async () => {
    const { PDFDocument, PDFName, PDFHexString } = PDFLib;
    const doc = await PDFDocument.create();
    doc.addPage();
    const ctx = doc.context;
    // A chain of 5000 nested kids, then a node pointing back to the root.
    const rootRef = ctx.nextRef();
    let node = ctx.register(ctx.obj({ Kids: [rootRef] }));
    for (let i = 0; i < 5000; i++) node = ctx.register(ctx.obj({ Kids: [node] }));
    const manifest = utf8(
      JSON.stringify({ zel: '1.2', id: 'x', type: 't', payloads: [], media: [] }),
    );
    const file = ctx.register(ctx.flateStream(manifest, { Type: 'EmbeddedFile' }));
    ctx.assign(
      rootRef,
      ctx.obj({
        Kids: [node],
        Names: [PDFHexString.fromText('zel/manifest.json'), ctx.obj({ EF: { F: file } })],
      }),
    );
    doc.catalog.set(PDFName.of('Names'), ctx.obj({ EmbeddedFiles: rootRef }));
    const bytes = await doc.save({ useObjectStreams: false });
    assert.equal((await zel.readZel(bytes)).manifest.id, 'x');
    assert.equal((await zel.repairZel(bytes)).ok, true);

    // A zlib bomb and a stream keyword with no end: the scan ends and keeps the bomb as
    // stored once its output passes the 256 MiB bound.
    const { deflateSync } = await import('node:zlib');
    const bomb = deflateSync(new Uint8Array(257 * 1024 * 1024), { level: 1 });
    const hostile = new Uint8Array(
      Buffer.concat([
        utf8('%PDF-1.7\n1 0 obj\n<<>>\nstream\n'),
        bomb,
        utf8('\nendstream\n stream\n'),
        randomBytes(100000, 9),
      ]),
    );
    const streams = await zel.salvageStreams(hostile);
    assert.equal(streams.length, 1);
    assert.deepEqual(streams[0], new Uint8Array(bomb));
    const small = deflateSync(new Uint8Array(1000));
    await assert.rejects(zel.inflate(small, 999), /exceeds/);
    assert.equal((await zel.inflate(small, 1000)).length, 1000);
  },
);
