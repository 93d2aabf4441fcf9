// Container library benchmark (not a test). Compares, in the same run:
//  - readZel + verify against a floor: one pdf-lib load of the same bytes plus, per
//    embedded file, one native zlib inflate and one native SHA-256;
//  - the raw scan's byte search (stream/endstream over a 100 MB container) done with the
//    library's indexOfBytes against the same scan done with Buffer.indexOf.
// Usage: node bench/zel-bench.mjs [sizes in MB, default 1 10 100]
import { createHash, randomFillSync } from 'node:crypto';
import { inflateSync } from 'node:zlib';
import * as PDFLib from 'pdf-lib';

globalThis.PDFLib = PDFLib;
const zel = await import('../src/vendor/zel.js');
const { PDFDocument, PDFName, PDFDict, PDFArray, PDFRawStream } = PDFLib;

const sizes = process.argv
  .slice(2)
  .map(Number)
  .filter((n) => n > 0);
const MB = 1024 * 1024;

function randomPayload(bytes) {
  const out = new Uint8Array(bytes);
  for (let offset = 0; offset < bytes; offset += 65536)
    randomFillSync(out.subarray(offset, offset + 65536));
  return out;
}

async function makeContainer(payloadMb) {
  const { privateKeyJwk } = await zel.generateKeyPair();
  return zel.createZel({
    type: 'org.example.bench',
    title: `Bench ${payloadMb} MB`,
    payloads: [
      {
        name: 'payload.bin',
        bytes: randomPayload(payloadMb * MB),
        mediaType: 'application/octet-stream',
      },
      { name: 'summary.json', json: { size: payloadMb } },
    ],
    sign: { privateKeyJwk, signer: 'Bench' },
  });
}

/** The floor: pdf-lib load, then native inflate and SHA-256 of every embedded file. */
async function floor(bytes) {
  const doc = await PDFDocument.load(bytes, {
    ignoreEncryption: true,
    updateMetadata: false,
    parseSpeed: Infinity,
  });
  const root = doc.catalog
    .lookup(PDFName.of('Names'), PDFDict)
    .lookup(PDFName.of('EmbeddedFiles'), PDFDict);
  const names = root.lookup(PDFName.of('Names'), PDFArray);
  for (let i = 0; i < names.size(); i += 2) {
    const stream = names
      .lookup(i + 1, PDFDict)
      .lookup(PDFName.of('EF'), PDFDict)
      .lookup(PDFName.of('F'), PDFRawStream);
    const data = inflateSync(stream.contents);
    createHash('sha256').update(data).digest('hex');
  }
}

async function readAndVerify(bytes) {
  const reader = await zel.readZel(bytes);
  const result = await reader.verify();
  if (!result.ok) throw new Error('container does not verify: ' + result.problems.join('; '));
}

/** Medians of alternating runs, so both sides see the same machine load. */
async function interleavedMedians(runs, fns) {
  const times = fns.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < fns.length; k++) {
      const start = performance.now();
      await fns[k]();
      times[k].push(performance.now() - start);
    }
  }
  return times.map((list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)]);
}

/** The raw scan's search pattern: every "stream" ... "endstream" pair, with a given search. */
function scanWith(indexOf, bytes) {
  let count = 0;
  for (let from = 0; ;) {
    const keyword = indexOf(bytes, 'stream', from);
    if (keyword < 0) return count;
    const end = indexOf(bytes, 'endstream', keyword + 6);
    if (end < 0) {
      from = keyword + 6;
      continue;
    }
    count++;
    from = end + 9;
  }
}

const patterns = {
  stream: new TextEncoder().encode('stream'),
  endstream: new TextEncoder().encode('endstream'),
};
const libraryIndexOf = (bytes, pattern, from) => zel.indexOfBytes(bytes, patterns[pattern], from);
const bufferIndexOf = (bytes, pattern, from) => bytes.indexOf(pattern, from);

const f = (ms) => ms.toFixed(0).padStart(7) + ' ms';
console.log(`Node ${process.version}; medians of alternating runs\n`);
console.log('payload   file size   floor        readZel+verify   ratio');
let largest;
for (const mb of sizes.length ? sizes : [1, 10, 100]) {
  const bytes = await makeContainer(mb);
  const runs = mb >= 100 ? 3 : mb >= 10 ? 5 : 9;
  await floor(bytes);
  await readAndVerify(bytes);
  const [base, ours] = await interleavedMedians(runs, [
    () => floor(bytes),
    () => readAndVerify(bytes),
  ]);
  console.log(
    `${String(mb).padStart(4)} MB  ${(bytes.length / MB).toFixed(1).padStart(7)} MB  ${f(base)}   ${f(ours)}        ${(ours / base).toFixed(2)}x`,
  );
  largest = bytes;
}

// Where the difference comes from, on the largest payload.
{
  const doc = await PDFDocument.load(largest, { updateMetadata: false, parseSpeed: Infinity });
  const root = doc.catalog
    .lookup(PDFName.of('Names'), PDFDict)
    .lookup(PDFName.of('EmbeddedFiles'), PDFDict);
  const names = root.lookup(PDFName.of('Names'), PDFArray);
  let packed = new Uint8Array(0);
  for (let i = 0; i < names.size(); i += 2) {
    const fileSpec = names.lookup(i + 1, PDFDict);
    const raw = fileSpec.lookup(PDFName.of('EF'), PDFDict).lookup(PDFName.of('F'), PDFRawStream);
    if (raw.contents.length > packed.length) packed = raw.contents;
  }
  const plain = inflateSync(packed);
  const [zlibMs, jsMs, nodeShaMs, webShaMs] = await interleavedMedians(3, [
    () => inflateSync(packed),
    () => zel.inflate(packed, 2 ** 30, plain.length),
    () => createHash('sha256').update(plain).digest(),
    () => zel.sha256Hex(plain),
  ]);
  console.log(`\nlargest payload, ${(plain.length / MB).toFixed(0)} MB:`);
  console.log(`  inflate: zlib.inflateSync ${f(zlibMs)}   library ${f(jsMs)}`);
  console.log(`  SHA-256: node:crypto      ${f(nodeShaMs)}   Web Crypto ${f(webShaMs)}`);
}

const buffer = Buffer.from(largest.buffer, largest.byteOffset, largest.length);
const scans = [scanWith(libraryIndexOf, largest), scanWith(bufferIndexOf, buffer)];
if (scans[0] !== scans[1]) throw new Error(`scans disagree: ${scans}`);
const [ours, theirs] = await interleavedMedians(9, [
  () => scanWith(libraryIndexOf, largest),
  () => scanWith(bufferIndexOf, buffer),
]);
const [salvage] = await interleavedMedians(3, [() => zel.salvageStreams(largest)]);
console.log(`\nraw scan over ${(largest.length / MB).toFixed(1)} MB (${scans[0]} streams):`);
console.log(
  `  Buffer.indexOf ${f(theirs)}   indexOfBytes ${f(ours)}   speed ${(theirs / ours).toFixed(2)}x of Buffer.indexOf`,
);
console.log(`  salvageStreams (scan + inflate of every stream) ${f(salvage)}`);
