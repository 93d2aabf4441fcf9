// Shared set-up for the container library tests: pdf-lib as the page provides it, the
// library itself, and small builders for hand-made or damaged PDFs.
import * as PDFLib from 'pdf-lib';

globalThis.PDFLib = PDFLib;
export const zel = await import('../../src/vendor/zel.js');
export { PDFLib };

const { PDFDocument, PDFName, PDFHexString, PDFString, PDFArray, PDFDict, PDFRawStream } = PDFLib;

export const utf8 = (text) => new TextEncoder().encode(text);
export const text = (bytes) => new TextDecoder().decode(bytes);

/** Deterministic pseudo-random bytes (xorshift32). */
export function randomBytes(length, seed = 1) {
  const out = new Uint8Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

/**
 * A one-page PDF whose EmbeddedFiles tree is built by `build(ctx, helpers)`, which
 * returns the tree's root dictionary (or sets up the catalog itself and returns nothing).
 */
export async function pdfWithTree(build) {
  const doc = await PDFDocument.create();
  doc.addPage();
  const ctx = doc.context;
  const helpers = {
    stream: (content, { flate = true } = {}) =>
      ctx.register(
        flate
          ? ctx.flateStream(typeof content === 'string' ? utf8(content) : content, {
              Type: 'EmbeddedFile',
            })
          : ctx.stream(typeof content === 'string' ? utf8(content) : content, {
              Type: 'EmbeddedFile',
            }),
      ),
    fileSpec: (streamRef, key = 'F') =>
      ctx.register(ctx.obj({ Type: 'Filespec', EF: { [key]: streamRef } })),
    file: (content, key = 'F') => helpers.fileSpec(helpers.stream(content), key),
    key: (name) => PDFHexString.fromText(name),
    node: (entries) => ctx.register(ctx.obj(entries)),
  };
  const root = build(ctx, helpers, doc);
  if (root) doc.catalog.set(PDFName.of('Names'), ctx.obj({ EmbeddedFiles: root }));
  return doc.save({ useObjectStreams: false });
}

/** Loads a PDF, hands its EmbeddedFiles root `Names` array to `edit`, saves it again. */
export async function editTree(bytes, edit) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const names = doc.catalog.lookup(PDFName.of('Names'), PDFDict);
  const root = names.lookup(PDFName.of('EmbeddedFiles'), PDFDict);
  const array = root.lookup(PDFName.of('Names'), PDFArray);
  edit(array, doc.context, doc);
  return doc.save({ useObjectStreams: false });
}

/** Removes the tree entries with the given names (their streams stay in the file). */
export function removeEntries(bytes, ...removed) {
  return editTree(bytes, (array) => {
    for (let i = array.size() - 2; i >= 0; i -= 2) {
      if (removed.includes(array.lookup(i).decodeText())) {
        array.remove(i + 1);
        array.remove(i);
      }
    }
  });
}

/** Replaces one embedded file's stream with an uncompressed copy of its decoded bytes. */
export function storeUncompressed(bytes, name) {
  return editTree(bytes, (array, ctx) => {
    for (let i = 0; i < array.size(); i += 2) {
      if (array.lookup(i).decodeText() !== name) continue;
      const ef = array.lookup(i + 1, PDFDict).lookup(PDFName.of('EF'), PDFDict);
      const oldRef = ef.get(PDFName.of('F'));
      const decoded = PDFLib.decodePDFRawStream(ctx.lookup(oldRef, PDFRawStream)).decode();
      ef.set(PDFName.of('F'), ctx.register(ctx.stream(decoded, { Type: 'EmbeddedFile' })));
      // Drop the compressed original, or the raw scan would still find it intact.
      ctx.delete(oldRef);
    }
  });
}

/** Text-showing operations on the first page: font size, x, y and the shown text. */
export async function pageTextRuns(bytes) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const page = doc.getPage(0);
  const contents = page.node.Contents();
  const streams =
    contents instanceof PDFArray
      ? contents.asArray().map((r) => doc.context.lookup(r))
      : [contents];
  const ops = streams
    .map((s) =>
      Buffer.from(
        s instanceof PDFRawStream ? PDFLib.decodePDFRawStream(s).decode() : s.getContents(),
      ).toString('latin1'),
    )
    .join('\n');
  const runs = [];
  let size = 0;
  const re = /\/\S+ ([\d.]+) Tf|1 0 0 1 ([\d.-]+) ([\d.-]+) Tm|<([0-9A-Fa-f]*)> Tj/g;
  let pos = {};
  for (const m of ops.matchAll(re)) {
    if (m[1]) size = Number(m[1]);
    else if (m[2]) pos = { x: Number(m[2]), y: Number(m[3]) };
    else runs.push({ size, ...pos, text: Buffer.from(m[4], 'hex').toString('latin1') });
  }
  return runs;
}

/** Document information entries as text. */
export async function infoOf(bytes) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const info = doc.context.lookup(doc.context.trailerInfo.Info, PDFDict);
  const out = {};
  for (const [key, value] of info.entries()) {
    out[key.decodeText()] =
      value instanceof PDFHexString || value instanceof PDFString
        ? value.decodeText()
        : String(value);
  }
  return out;
}

/** The tree's (name, file dictionary) pairs in stored order, as pdf-lib objects. */
export async function treeEntries(bytes) {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const root = doc.catalog
    .lookup(PDFName.of('Names'), PDFDict)
    .lookup(PDFName.of('EmbeddedFiles'), PDFDict);
  const array = root.lookup(PDFName.of('Names'), PDFArray);
  const entries = [];
  for (let i = 0; i < array.size(); i += 2) {
    const fileSpec = array.lookup(i + 1, PDFDict);
    const stream = fileSpec.lookup(PDFName.of('EF'), PDFDict).lookup(PDFName.of('F'), PDFRawStream);
    entries.push({ name: array.lookup(i).decodeText(), fileSpec, stream, doc });
  }
  return entries;
}

/**
 * Replaces embedded files' contents (Flate-compressed like the writer's), appends
 * files not yet in the tree, and removes those mapped to null. Old streams are dropped
 * from the file too, as if it had been written that way.
 */
export function replaceFiles(bytes, changes) {
  return editTree(bytes, (array, ctx) => {
    const pending = new Map(Object.entries(changes));
    for (let i = array.size() - 2; i >= 0; i -= 2) {
      const name = array.lookup(i).decodeText();
      if (!pending.has(name)) continue;
      const content = pending.get(name);
      pending.delete(name);
      const fileSpec = array.lookup(i + 1, PDFDict);
      ctx.delete(fileSpec.lookup(PDFName.of('EF'), PDFDict).get(PDFName.of('F')));
      if (content === null) {
        array.remove(i + 1);
        array.remove(i);
        continue;
      }
      const ef = fileSpec.lookup(PDFName.of('EF'), PDFDict);
      const data = typeof content === 'string' ? utf8(content) : content;
      ef.set(PDFName.of('F'), ctx.register(ctx.flateStream(data, { Type: 'EmbeddedFile' })));
    }
    for (const [name, content] of pending) {
      if (content === null) continue;
      const data = typeof content === 'string' ? utf8(content) : content;
      const stream = ctx.register(ctx.flateStream(data, { Type: 'EmbeddedFile' }));
      array.push(PDFHexString.fromText(name));
      array.push(ctx.register(ctx.obj({ Type: 'Filespec', EF: { F: stream } })));
    }
  });
}

/** Offset and length of an embedded file's stored stream data within the file bytes. */
export async function storedStream(bytes, name) {
  const entry = (await treeEntries(bytes)).find((e) => e.name === name);
  if (!entry) throw new Error('no tree entry ' + name);
  const contents = entry.stream.contents;
  // The last occurrence: a stored-deflate copy elsewhere may hold the same bytes verbatim.
  const offset = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).lastIndexOf(
    Buffer.from(contents.buffer, contents.byteOffset, contents.length),
  );
  if (offset < 0) throw new Error('stream data not found for ' + name);
  return { offset, length: contents.length };
}

/** A copy of the bytes with `length` bytes at `offset` overwritten by `fill`. */
export function overwrite(bytes, offset, length, fill = 0) {
  const copy = bytes.slice();
  copy.fill(fill, offset, offset + length);
  return copy;
}
