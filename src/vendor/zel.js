// ZEL container library: reads, checks, writes, signs, countersigns and repairs
// ZEL containers (PDFs carrying a signed JSON data layer as embedded files).
// One self-contained ES module without state between calls. PDF object work goes
// through pdf-lib taken from the `PDFLib` global; everything else uses Web Crypto,
// TextEncoder/TextDecoder and plain JavaScript, so it runs in browsers and Node 20.
//
// Decompression is bounded: no single stream inflates beyond INFLATE_LIMIT (256 MiB)
// and one operation inflates at most INFLATE_BUDGET (1 GiB) in total. A stream over
// the bound counts as undecodable (the walk skips it, the raw scan keeps it as stored).

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

export const ZEL_VERSION = '1.2';
export const MANIFEST_NAME = 'zel/manifest.json';
export const BACKUP_NAME = 'zel/manifest-backup.json';
export const RECOVERY_NAME = 'zel/recovery.json';
export const SIG_EXT = 'org.zel.signature';
export const COUNTERSIGN_RE = /^zel\/signatures\/countersign-(\d+)\.json$/;
export const CHUNK = 4096;
export const COPY_LIMIT = 65536;

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder('utf-8');

// ---------------------------------------------------------------------------
// Encodings: UTF-8, hex, base64
// ---------------------------------------------------------------------------

export function utf8(text) {
  return utf8Encoder.encode(text);
}

export function fromUtf8(bytes) {
  return utf8Decoder.decode(bytes);
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

function toHex(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += HEX[bytes[i]];
  return out;
}

const B64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// Two base64 characters per 12 bits: one table lookup per 12 bits keeps large encodes fast.
const B64_PAIRS = (() => {
  const pairs = new Array(4096);
  for (let i = 0; i < 4096; i++) pairs[i] = B64_ALPHABET[i >> 6] + B64_ALPHABET[i & 63];
  return pairs;
})();
const B64_VALUES = (() => {
  const values = new Int16Array(128).fill(-1);
  for (let i = 0; i < 64; i++) values[B64_ALPHABET.charCodeAt(i)] = i;
  return values;
})();

/** Standard base64 (RFC 4648) with padding and no line breaks. */
export function b64encode(input) {
  const bytes = asBytes(input);
  const parts = [];
  const fullEnd = bytes.length - (bytes.length % 3);
  const SLICE = 3 * 8192;
  for (let start = 0; start < fullEnd; start += SLICE) {
    const end = Math.min(fullEnd, start + SLICE);
    let out = '';
    for (let i = start; i < end; i += 3) {
      const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out += B64_PAIRS[n >> 12] + B64_PAIRS[n & 4095];
    }
    parts.push(out);
  }
  const rest = bytes.length - fullEnd;
  if (rest === 1) {
    const n = bytes[fullEnd] << 16;
    parts.push(B64_PAIRS[n >> 12] + '==');
  } else if (rest === 2) {
    const n = (bytes[fullEnd] << 16) | (bytes[fullEnd + 1] << 8);
    parts.push(B64_PAIRS[n >> 12] + B64_ALPHABET[(n >> 6) & 63] + '=');
  }
  return parts.join('');
}

/**
 * Forgiving base64 decode: ASCII whitespace is ignored and padding may be left out;
 * any other character outside the alphabet, or one stray character, is an error.
 */
export function b64decode(text) {
  let data = String(text).replace(/[\t\n\f\r ]+/g, '');
  if (data.length % 4 === 0) {
    if (data.endsWith('==')) data = data.slice(0, -2);
    else if (data.endsWith('=')) data = data.slice(0, -1);
  }
  if (data.length % 4 === 1) throw new Error('Invalid base64: stray final character');
  const out = new Uint8Array(Math.floor((data.length * 3) / 4));
  let buffer = 0;
  let bits = 0;
  let o = 0;
  for (let i = 0; i < data.length; i++) {
    const code = data.charCodeAt(i);
    const value = code < 128 ? B64_VALUES[code] : -1;
    if (value < 0) throw new Error('Invalid base64: unexpected character at ' + i);
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = (buffer >> bits) & 0xff;
    }
  }
  return out;
}

function asBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) {
    return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  }
  if (Array.isArray(input)) return Uint8Array.from(input);
  throw new TypeError('Expected bytes (Uint8Array or ArrayBuffer)');
}

// ---------------------------------------------------------------------------
// Hashing
// ---------------------------------------------------------------------------

/** SHA-256 of the bytes as 64 lowercase hex digits. */
export async function sha256Hex(input) {
  const digest = await crypto.subtle.digest('SHA-256', asBytes(input));
  return toHex(new Uint8Array(digest));
}

// ---------------------------------------------------------------------------
// JSON forms: canonical (hashed and signed), pretty (stored), compact
// ---------------------------------------------------------------------------

function isAbsent(value) {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

function canonicalNumber(n) {
  // ECMAScript's Number-to-String is the shortest round-trip form RFC 8785 requires;
  // -0 prints as 0.
  return Number.isFinite(n) ? String(n) : 'null';
}

/** Canonical JSON (RFC 8785): sorted member names, no whitespace. */
export function stableStringify(value) {
  if (isAbsent(value) || value === null) return 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return canonicalNumber(value);
  // Well-formed JSON.stringify escapes exactly the RFC 8785 set (lowercase \u, lone surrogates).
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'bigint') throw new TypeError('BigInt is not a JSON value');
  if (Array.isArray(value)) {
    const items = [];
    for (let i = 0; i < value.length; i++) items.push(stableStringify(value[i]));
    return '[' + items.join(',') + ']';
  }
  const keys = Object.keys(value)
    .filter((k) => !isAbsent(value[k]))
    .sort();
  return '{' + keys.map((k) => JSON.stringify(k) + ':' + stableStringify(value[k])).join(',') + '}';
}

/** Stored JSON: insertion order, 2-space indentation, LF, no final line end. */
export function prettyJson(value) {
  return JSON.stringify(value, null, 2) ?? 'null';
}

/** JSON without whitespace, insertion order. */
export function compactJson(value) {
  return JSON.stringify(value) ?? 'null';
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function errorText(err) {
  return err && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);
}

/** First non-whitespace byte is "{" (after an optional UTF-8 BOM): cheap pre-check for objects. */
function mayBeJsonObject(bytes) {
  let i = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  const space = (b) => b === 0x20 || b === 0x09 || b === 0x0a || b === 0x0d;
  while (i < bytes.length && space(bytes[i])) i++;
  return bytes[i] === 0x7b;
}

/** Parses UTF-8 JSON; undefined when the bytes are not JSON. */
function parseJsonBytes(bytes) {
  try {
    return JSON.parse(fromUtf8(bytes));
  } catch {
    return undefined;
  }
}

// ---------------------------------------------------------------------------
// Time and identifiers
// ---------------------------------------------------------------------------

/** Current UTC time as YYYY-MM-DDTHH:mm:ss.sssZ. */
export function nowIso() {
  return new Date().toISOString();
}

/** Random version-4 UUID, lowercase. */
export function uuidv4() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = toHex(b);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// ---------------------------------------------------------------------------
// Bounded decompression
// ---------------------------------------------------------------------------

const INFLATE_LIMIT = 256 * 1024 * 1024;
const INFLATE_BUDGET = 1024 * 1024 * 1024;

/** Tracks how much one operation may still inflate. */
function inflateBudget(total = INFLATE_BUDGET) {
  return {
    left: total,
    limit() {
      return Math.min(INFLATE_LIMIT, this.left);
    },
    spend(n) {
      this.left -= n;
    },
  };
}

// Deflate is decoded in plain JavaScript rather than through DecompressionStream: in
// Node every 16 KiB of output costs a round trip through a worker thread, which made large
// embedded files several times slower to read than native zlib.

const LENGTH_BASE = new Uint16Array([
  3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
  163, 195, 227, 258,
]);
const LENGTH_EXTRA = new Uint8Array([
  0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
]);
const DIST_BASE = new Uint16Array([
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
  3073, 4097, 6145, 8193, 12289, 16385, 24577,
]);
const DIST_EXTRA = new Uint8Array([
  0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
]);
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/**
 * Lookup table of a canonical Huffman code, indexed by the next `bits` input bits (LSB
 * first): symbol << 4 | code length, 0 where no code matches.
 */
function huffmanTable(lengths) {
  let bits = 0;
  const counts = new Uint16Array(16);
  for (const length of lengths) {
    counts[length]++;
    if (length > bits) bits = length;
  }
  counts[0] = 0;
  const next = new Uint16Array(16);
  for (let length = 1, code = 0; length <= 15; length++) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
    if (code + counts[length] > 1 << length) throw new Error('inflate: invalid Huffman code');
  }
  const table = new Int32Array(1 << bits);
  for (let symbol = 0; symbol < lengths.length; symbol++) {
    const length = lengths[symbol];
    if (!length) continue;
    let code = next[length]++;
    let reversed = 0;
    for (let i = 0; i < length; i++, code >>= 1) reversed = (reversed << 1) | (code & 1);
    for (let i = reversed; i < table.length; i += 1 << length) table[i] = (symbol << 4) | length;
  }
  return { table, mask: (1 << bits) - 1, bits };
}

const FIXED = (() => {
  const lit = new Uint8Array(288);
  lit.fill(8, 0, 144).fill(9, 144, 256).fill(7, 256, 280).fill(8, 280, 288);
  return { lit: huffmanTable(lit), dist: huffmanTable(new Uint8Array(30).fill(5)) };
})();

function adler32(bytes) {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length;) {
    const end = Math.min(bytes.length, i + 5552);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

/** Bit reader over the input; bits past the end read as zero until truncation shows. */
function bitReader(input) {
  return { input, pos: 0, bitbuf: 0, bitcnt: 0 };
}

function takeBits(r, count) {
  while (r.bitcnt < count) {
    if (r.pos >= r.input.length) {
      if (r.pos > r.input.length + 4) throw new Error('inflate: unexpected end of data');
      r.pos++;
    } else {
      r.bitbuf |= r.input[r.pos++] << r.bitcnt;
    }
    r.bitcnt += 8;
  }
  const value = r.bitbuf & ((1 << count) - 1);
  r.bitbuf >>>= count;
  r.bitcnt -= count;
  return value;
}

function decodeSymbol(r, code) {
  while (r.bitcnt < code.bits) {
    if (r.pos >= r.input.length) {
      if (r.pos > r.input.length + 4) throw new Error('inflate: unexpected end of data');
      r.pos++;
    } else {
      r.bitbuf |= r.input[r.pos++] << r.bitcnt;
    }
    r.bitcnt += 8;
  }
  const entry = code.table[r.bitbuf & code.mask];
  const length = entry & 15;
  if (!length) throw new Error('inflate: invalid code');
  r.bitbuf >>>= length;
  r.bitcnt -= length;
  return entry >> 4;
}

/** Growable output with a hard limit. */
function outputBuffer(limit, initial) {
  return { bytes: new Uint8Array(initial), length: 0, limit };
}

function reserve(out, count) {
  if (out.length + count <= out.bytes.length) return;
  if (out.length + count > out.limit) throw new Error(`inflate: output exceeds ${out.limit} bytes`);
  const size = Math.min(out.limit, Math.max(out.bytes.length * 2, out.length + count));
  const grown = new Uint8Array(size);
  grown.set(out.bytes.subarray(0, out.length));
  out.bytes = grown;
}

function readDynamicCodes(r) {
  const litCount = takeBits(r, 5) + 257;
  const distCount = takeBits(r, 5) + 1;
  const clCount = takeBits(r, 4) + 4;
  const clLengths = new Uint8Array(19);
  for (let i = 0; i < clCount; i++) clLengths[CODE_LENGTH_ORDER[i]] = takeBits(r, 3);
  const clCode = huffmanTable(clLengths);
  const lengths = new Uint8Array(litCount + distCount);
  for (let i = 0; i < lengths.length;) {
    const symbol = decodeSymbol(r, clCode);
    if (symbol < 16) {
      lengths[i++] = symbol;
      continue;
    }
    let repeat;
    let value = 0;
    if (symbol === 16) {
      if (i === 0) throw new Error('inflate: invalid bit length repeat');
      value = lengths[i - 1];
      repeat = 3 + takeBits(r, 2);
    } else if (symbol === 17) {
      repeat = 3 + takeBits(r, 3);
    } else {
      repeat = 11 + takeBits(r, 7);
    }
    if (i + repeat > lengths.length) throw new Error('inflate: invalid bit length repeat');
    lengths.fill(value, i, i + repeat);
    i += repeat;
  }
  if (!lengths[256]) throw new Error('inflate: missing end-of-block code');
  return {
    lit: huffmanTable(lengths.subarray(0, litCount)),
    dist: huffmanTable(lengths.subarray(litCount)),
  };
}

/** Decodes one Huffman-coded block; the hot loop keeps all state in locals. */
function inflateCodes(r, out, lit, dist) {
  const input = r.input;
  const n = input.length;
  let { pos, bitbuf, bitcnt } = r;
  let bytes = out.bytes;
  let o = out.length;
  const litTable = lit.table;
  const litMask = lit.mask;
  const distTable = dist.table;
  const distMask = dist.mask;
  try {
    for (;;) {
      // At least 25 bits: a 15-bit code and up to 5 extra length bits.
      while (bitcnt < 25) {
        bitbuf |= (pos < n ? input[pos] : 0) << bitcnt;
        pos++;
        bitcnt += 8;
      }
      if (pos > n + 8) throw new Error('inflate: unexpected end of data');
      let entry = litTable[bitbuf & litMask];
      let length = entry & 15;
      if (!length) throw new Error('inflate: invalid code');
      bitbuf >>>= length;
      bitcnt -= length;
      const symbol = entry >> 4;
      if (symbol < 256) {
        if (o >= bytes.length) {
          out.length = o;
          reserve(out, 1);
          bytes = out.bytes;
        }
        bytes[o++] = symbol;
        continue;
      }
      if (symbol === 256) break;
      const li = symbol - 257;
      if (li >= 29) throw new Error('inflate: invalid literal/length code');
      const lengthExtra = LENGTH_EXTRA[li];
      const matchLength = LENGTH_BASE[li] + (bitbuf & ((1 << lengthExtra) - 1));
      bitbuf >>>= lengthExtra;
      bitcnt -= lengthExtra;
      while (bitcnt < 25) {
        bitbuf |= (pos < n ? input[pos] : 0) << bitcnt;
        pos++;
        bitcnt += 8;
      }
      entry = distTable[bitbuf & distMask];
      length = entry & 15;
      if (!length) throw new Error('inflate: invalid code');
      bitbuf >>>= length;
      bitcnt -= length;
      const di = entry >> 4;
      if (di >= 30) throw new Error('inflate: invalid distance code');
      const distExtra = DIST_EXTRA[di];
      // Up to 13 extra bits; refill again (the buffer holds at most 32 bits).
      while (bitcnt < 25) {
        bitbuf |= (pos < n ? input[pos] : 0) << bitcnt;
        pos++;
        bitcnt += 8;
      }
      const distance = DIST_BASE[di] + (bitbuf & ((1 << distExtra) - 1));
      bitbuf >>>= distExtra;
      bitcnt -= distExtra;
      if (distance > o) throw new Error('inflate: invalid distance too far back');
      if (o + matchLength > bytes.length) {
        out.length = o;
        reserve(out, matchLength);
        bytes = out.bytes;
      }
      let from = o - distance;
      if (matchLength <= 16) {
        for (const end = o + matchLength; o < end;) bytes[o++] = bytes[from++];
      } else {
        // An overlapping match repeats a period of `distance` bytes; copy in doubling runs.
        for (let left = matchLength; left > 0;) {
          const run = Math.min(left, o - from);
          bytes.copyWithin(o, from, from + run);
          o += run;
          left -= run;
        }
      }
    }
  } finally {
    r.pos = pos;
    r.bitbuf = bitbuf;
    r.bitcnt = bitcnt;
    out.length = o;
  }
}

/**
 * zlib (RFC 1950) decompression in plain JavaScript; throws on data that is not a
 * complete, valid zlib stream (header, blocks, Adler-32) or whose output would exceed
 * `limit` bytes. Bytes after the stream's end are ignored.
 */
function inflateZlib(input, limit, expectedSize) {
  const n = input.length;
  const header = (input[0] << 8) | input[1];
  if (n < 2 || (input[0] & 0x0f) !== 8 || input[0] >> 4 > 7 || header % 31 !== 0) {
    throw new Error('inflate: incorrect header check');
  }
  if (input[1] & 0x20) throw new Error('inflate: preset dictionary not supported');
  // Deflate cannot expand more than about 1032:1, so a larger size claim is not believed.
  const plausible = Math.min(limit, n * 1032 + 1024);
  const initial =
    expectedSize > 0 ? Math.min(expectedSize, plausible) : Math.min(1 << 16, plausible);
  const out = outputBuffer(limit, initial);
  const r = bitReader(input);
  r.pos = 2;
  for (let last = 0; !last;) {
    last = takeBits(r, 1);
    const type = takeBits(r, 2);
    if (type === 0) {
      // Stored: back up to the byte boundary and copy.
      r.pos -= r.bitcnt >> 3;
      r.bitbuf = 0;
      r.bitcnt = 0;
      const p = r.pos;
      if (p + 4 > n) throw new Error('inflate: unexpected end of data');
      const length = input[p] | (input[p + 1] << 8);
      if ((length ^ (input[p + 2] | (input[p + 3] << 8))) !== 0xffff) {
        throw new Error('inflate: invalid stored block lengths');
      }
      if (p + 4 + length > n) throw new Error('inflate: unexpected end of data');
      reserve(out, length);
      out.bytes.set(input.subarray(p + 4, p + 4 + length), out.length);
      out.length += length;
      r.pos = p + 4 + length;
    } else if (type === 1) {
      inflateCodes(r, out, FIXED.lit, FIXED.dist);
    } else if (type === 2) {
      const codes = readDynamicCodes(r);
      inflateCodes(r, out, codes.lit, codes.dist);
    } else {
      throw new Error('inflate: invalid block type');
    }
  }
  const p = r.pos - (r.bitcnt >> 3);
  if (p + 4 > n) throw new Error('inflate: unexpected end of data');
  const check =
    ((input[p] << 24) | (input[p + 1] << 16) | (input[p + 2] << 8) | input[p + 3]) >>> 0;
  const result = out.length === out.bytes.length ? out.bytes : out.bytes.slice(0, out.length);
  if (adler32(result) !== check) throw new Error('inflate: incorrect data check');
  return result;
}

/**
 * zlib (RFC 1950) decompression; fails on data that is not a complete, valid zlib stream,
 * or when the output would exceed `limit` bytes. `expectedSize` (such as an embedded
 * file's recorded Size) sizes the output up front.
 */
export async function inflate(bytes, limit = INFLATE_LIMIT, expectedSize = 0) {
  return inflateZlib(asBytes(bytes), limit, expectedSize);
}

// ---------------------------------------------------------------------------
// PDF access (pdf-lib from the global)
// ---------------------------------------------------------------------------

function pdfLib() {
  const lib = globalThis.PDFLib;
  if (!lib || !lib.PDFDocument) throw new Error('ZEL: pdf-lib is not loaded (no PDFLib global)');
  return lib;
}

// Parse without yielding between objects: containers hold few objects, and yielding
// through timers slows large documents down in browsers.
const PARSE_FAST = Infinity;

/** Loads a PDF leaving its document information as it is. */
function loadPdf(bytes, { ignoreEncryption = true } = {}) {
  const { PDFDocument } = pdfLib();
  return PDFDocument.load(asBytes(bytes), {
    ignoreEncryption,
    updateMetadata: false,
    parseSpeed: PARSE_FAST,
  });
}

function attachFile(doc, bytes, name, mimeType, description, when) {
  return doc.attach(bytes, name, {
    mimeType,
    description,
    creationDate: when,
    modificationDate: when,
  });
}

/** Undoes a stream's filters: plain Flate with `inflate`, others with pdf-lib's decoders. */
async function decodeRawStream(raw, budget) {
  const { PDFName, PDFArray, PDFDict, decodePDFRawStream } = pdfLib();
  const filter = raw.dict.lookup(PDFName.of('Filter'));
  const parms = raw.dict.lookup(PDFName.of('DecodeParms'));
  if (filter === undefined) return raw.contents.slice();
  const flate = PDFName.of('FlateDecode');
  const onlyFlate =
    filter === flate ||
    (filter instanceof PDFArray && filter.size() === 1 && filter.lookup(0) === flate);
  const plainFlate = onlyFlate && !(parms instanceof PDFDict || parms instanceof PDFArray);
  let out;
  if (plainFlate) {
    const params = raw.dict.lookup(PDFName.of('Params'));
    const size = params instanceof PDFDict ? params.lookup(PDFName.of('Size')) : undefined;
    const hint = size && typeof size.asNumber === 'function' ? size.asNumber() : 0;
    out = await inflate(raw.contents, budget.limit(), hint);
  } else {
    out = decodeBounded(decodePDFRawStream(raw), budget.limit());
  }
  budget.spend(out.length);
  return out;
}

function decodeBounded(stream, limit) {
  if (typeof stream.readBlock !== 'function') return stream.decode();
  while (!stream.eof && stream.bufferLength <= limit) stream.readBlock();
  if (stream.bufferLength > limit) throw new Error(`decode: output exceeds ${limit} bytes`);
  return stream.buffer.slice(0, stream.bufferLength);
}

// ---------------------------------------------------------------------------
// Embedded-file walk
// ---------------------------------------------------------------------------

// Real name trees are a few levels deep; the cap keeps hostile nesting off the stack.
const MAX_TREE_DEPTH = 256;

/** Text of a name-tree key: PDF strings as PDF text strings, anything else as printed. */
function keyText(key) {
  const { PDFString, PDFHexString } = pdfLib();
  if (key instanceof PDFString || key instanceof PDFHexString) return key.decodeText();
  return String(key);
}

/**
 * The (name, stream) pairs of the EmbeddedFiles name tree, kids before a node's own
 * pairs. A broken kid or pair is skipped alone; nodes already visited are not walked again.
 * Fails when `Names` or `EmbeddedFiles` exists but is not a dictionary.
 */
function embeddedFilePairs(doc) {
  const { PDFName, PDFDict, PDFArray, PDFRawStream } = pdfLib();
  const KIDS = PDFName.of('Kids');
  const NAMES = PDFName.of('Names');
  const EF = PDFName.of('EF');
  const F = PDFName.of('F');
  const UF = PDFName.of('UF');
  // A document loaded without a usable catalog has no name tree at all.
  if (!(doc.catalog instanceof PDFDict)) return [];
  const namesDict = doc.catalog.lookupMaybe(NAMES, PDFDict);
  if (!namesDict) return [];
  const root = namesDict.lookupMaybe(PDFName.of('EmbeddedFiles'), PDFDict);
  if (!root) return [];

  const pairs = [];
  const visited = new Set();
  const readPair = (array, i) => {
    const name = keyText(array.lookup(i));
    const fileSpec = array.lookup(i + 1);
    if (!(fileSpec instanceof PDFDict)) return;
    const ef = fileSpec.lookup(EF);
    if (!(ef instanceof PDFDict)) return;
    const stream = ef.lookup(ef.has(F) ? F : UF);
    if (stream instanceof PDFRawStream) pairs.push({ name, stream });
  };
  const walk = (node, depth) => {
    if (visited.has(node)) return;
    visited.add(node);
    const kids = node.lookup(KIDS);
    if (kids instanceof PDFArray && depth < MAX_TREE_DEPTH) {
      for (let i = 0; i < kids.size(); i++) {
        try {
          const kid = kids.lookup(i);
          if (kid instanceof PDFDict) walk(kid, depth + 1);
        } catch {
          // A broken kid is skipped with everything below it.
        }
      }
    }
    const names = node.lookup(NAMES);
    if (names instanceof PDFArray) {
      for (let i = 0; i < names.size(); i += 2) {
        try {
          readPair(names, i);
        } catch {
          // A broken pair is skipped alone.
        }
      }
    }
  };
  walk(root, 0);
  return pairs;
}

/**
 * Embedded file name to decoded bytes, for every file the walk can read; a later entry
 * with the same name replaces an earlier one. `only` restricts decoding to one name.
 */
export async function extractEmbeddedFiles(bytes, { only } = {}) {
  const doc = await loadPdf(bytes);
  const files = new Map();
  const budget = inflateBudget();
  for (const { name, stream } of embeddedFilePairs(doc)) {
    if (only !== undefined && name !== only) continue;
    try {
      files.set(name, await decodeRawStream(stream, budget));
    } catch {
      // Undecodable stream: the file is missing from the map.
    }
  }
  return files;
}

/** Entry records to check: payloads, then media, then the thumbnail. */
export function entriesOf(manifest) {
  if (!isObject(manifest)) return [];
  const list = (value) => (Array.isArray(value) ? value : []);
  const entries = [...list(manifest.payloads), ...list(manifest.media)];
  const thumbnail = manifest.thumbnail;
  if (thumbnail !== undefined && thumbnail !== null) entries.push(thumbnail);
  return entries;
}

function entryName(entry) {
  return isObject(entry) ? entry.name : undefined;
}

/** Reads a file from a files map (a Map, or a plain object from a caller). */
function fileOf(files, name) {
  if (files instanceof Map) return files.get(name);
  if (isObject(files) && Object.hasOwn(files, name)) return files[name];
  return undefined;
}

function fileNames(files) {
  if (files instanceof Map) return [...files.keys()];
  return isObject(files) ? Object.keys(files) : [];
}

// ---------------------------------------------------------------------------
// Reader and integrity check
// ---------------------------------------------------------------------------

/** True when the bytes are a loadable PDF whose data layer holds zel/manifest.json. */
export async function isZel(bytes) {
  try {
    const files = await extractEmbeddedFiles(bytes, { only: MANIFEST_NAME });
    return files.has(MANIFEST_NAME);
  } catch {
    return false;
  }
}

function checkVersion(manifest) {
  const text = manifest.zel === undefined ? '' : String(manifest.zel);
  if (text.split('.')[0] !== ZEL_VERSION.split('.')[0]) {
    throw new Error('Unsupported ZEL major version: ' + String(manifest.zel));
  }
}

/** Reads a container: its manifest (main copy, else the backup) and its files map. */
export async function readZel(bytes) {
  const files = await extractEmbeddedFiles(bytes);
  const raw = files.has(MANIFEST_NAME) ? files.get(MANIFEST_NAME) : files.get(BACKUP_NAME);
  if (!raw) throw new Error('Not a ZEL file: no embedded zel/manifest.json');
  const manifest = JSON.parse(fromUtf8(raw));
  if (!isObject(manifest)) throw new Error('Not a ZEL file: the manifest is not a JSON object');
  checkVersion(manifest);
  return makeReader(manifest, files);
}

function findEntry(list, name) {
  if (!Array.isArray(list)) return undefined;
  const suffix = '/' + name;
  return list.find((e) => {
    const n = entryName(e);
    return typeof n === 'string' && (n === name || n.endsWith(suffix));
  });
}

function makeReader(manifest, files) {
  return {
    manifest,
    files,
    getData: () => manifest.data,
    getPayload(name) {
      const entry = findEntry(manifest.payloads, name);
      const bytes = entry && files.get(entry.name);
      return bytes ? JSON.parse(fromUtf8(bytes)) : undefined;
    },
    getMedia(name) {
      const entry = findEntry(manifest.media, name);
      return entry ? files.get(entry.name) : undefined;
    },
    getThumbnail() {
      const thumb = manifest.thumbnail;
      if (thumb === undefined || thumb === null) return undefined;
      const record = { ...thumb };
      const bytes = files.get(entryName(thumb));
      if (bytes) record.bytes = bytes;
      return record;
    },
    verify: () => checkIntegrity(manifest, files),
  };
}

/** Checks every listed file for presence, size and hash; one problem at most per entry. */
async function checkIntegrity(manifest, files) {
  const problems = [];
  for (const entry of entriesOf(manifest)) {
    const name = entryName(entry);
    const bytes = fileOf(files, name);
    if (!bytes) {
      problems.push('missing embedded file: ' + name);
      continue;
    }
    if (entry.size !== undefined && entry.size !== null && bytes.length !== entry.size) {
      problems.push(`size mismatch for ${name}: ${bytes.length} != ${entry.size}`);
      continue;
    }
    const expected = entry.sha256;
    if (expected !== undefined && expected !== null && expected !== '') {
      if ((await sha256Hex(bytes)) !== expected) problems.push('sha256 mismatch for ' + name);
    }
  }
  return { ok: problems.length === 0, problems };
}

// ---------------------------------------------------------------------------
// Signatures: ES256 over canonical JSON, issuer signature and countersignature chain
// ---------------------------------------------------------------------------

const ECDSA_KEY = { name: 'ECDSA', namedCurve: 'P-256' };
const ECDSA_SIGN = { name: 'ECDSA', hash: 'SHA-256' };

/** A new exportable P-256 key pair as JWKs. */
export async function generateKeyPair() {
  const pair = await crypto.subtle.generateKey(ECDSA_KEY, true, ['sign', 'verify']);
  const [publicKeyJwk, privateKeyJwk] = await Promise.all([
    crypto.subtle.exportKey('jwk', pair.publicKey),
    crypto.subtle.exportKey('jwk', pair.privateKey),
  ]);
  return { publicKeyJwk, privateKeyJwk };
}

/** The public key embedded next to a signature: exactly kty, crv, x, y. */
function embeddedPublicKey(privateKeyJwk) {
  return { kty: 'EC', crv: 'P-256', x: privateKeyJwk.x, y: privateKeyJwk.y };
}

function importSigningKey(privateKeyJwk) {
  return crypto.subtle.importKey('jwk', privateKeyJwk, ECDSA_KEY, false, ['sign']);
}

/** Base64 of the 64-byte r||s ES256 signature over the UTF-8 text. */
async function signText(key, text) {
  const signature = await crypto.subtle.sign(ECDSA_SIGN, key, utf8(text));
  return b64encode(new Uint8Array(signature));
}

/**
 * Verifies an ES256 signature (base64 r||s) over the UTF-8 text. Resolves true or
 * false when verification ran; rejects when the key or the signature cannot be used.
 */
async function verifyText(publicKeyJwk, signatureB64, text) {
  if (typeof signatureB64 !== 'string' || signatureB64 === '') throw new Error('no signature');
  const signature = b64decode(signatureB64);
  const key = await crypto.subtle.importKey('jwk', publicKeyJwk, ECDSA_KEY, false, ['verify']);
  return crypto.subtle.verify(ECDSA_SIGN, key, signature, utf8(text));
}

/** Signs the manifest in place under extensions["org.zel.signature"]. */
export async function signManifest(manifest, privateKeyJwk, signer) {
  const key = await importSigningKey(privateKeyJwk);
  const publicKeyJwk = embeddedPublicKey(privateKeyJwk);
  if (manifest.extensions === undefined) manifest.extensions = {};
  const meta = { alg: 'ES256' };
  if (signer) meta.signer = signer;
  meta.signedAt = nowIso();
  meta.publicKeyJwk = publicKeyJwk;
  manifest.extensions[SIG_EXT] = meta;
  meta.signature = await signText(key, stableStringify(manifest));
  return manifest;
}

function hasReaderShape(input) {
  return (
    input !== null &&
    typeof input === 'object' &&
    !ArrayBuffer.isView(input) &&
    !(input instanceof ArrayBuffer) &&
    'manifest' in input
  );
}

async function readerOf(input) {
  return hasReaderShape(input) ? input : readZel(input);
}

function deepCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

/** Issuer signature result: `signed` false alone, or the signature and integrity flags. */
export async function verifyZelSignature(input) {
  const reader = await readerOf(input);
  const copy = deepCopy(reader.manifest);
  const meta = isObject(copy) && isObject(copy.extensions) ? copy.extensions[SIG_EXT] : undefined;
  const signature = isObject(meta) ? meta.signature : undefined;
  if (signature === undefined || signature === null || signature === '') return { signed: false };
  delete meta.signature;
  let validSignature;
  try {
    validSignature = await verifyText(meta.publicKeyJwk, signature, stableStringify(copy));
  } catch {
    validSignature = false;
  }
  const integrity =
    typeof reader.verify === 'function'
      ? await reader.verify()
      : await checkIntegrity(reader.manifest, reader.files);
  return {
    signed: true,
    validSignature,
    contentIntact: integrity.ok,
    valid: validSignature && integrity.ok,
    signer: meta.signer,
    signedAt: meta.signedAt,
    publicKeyJwk: meta.publicKeyJwk,
    problems: integrity.problems,
  };
}

/** Countersignature files of a files map as { name, seq }, by number ascending. */
export function countersignFiles(files) {
  const found = [];
  for (const name of fileNames(files)) {
    const match = COUNTERSIGN_RE.exec(name);
    if (match) found.push({ name, seq: Number(match[1]) });
  }
  return found.sort((a, b) => a.seq - b.seq);
}

async function manifestHash(manifest) {
  return sha256Hex(utf8(stableStringify(manifest)));
}

/** Adds a countersignature file bound to the manifest and to every earlier countersignature. */
export async function countersignZel(bytes, options = {}) {
  const { signer, statement, role, privateKeyJwk } = options ?? {};
  if (!signer) throw new Error('countersignZel: `signer` (name) is required');
  const reader = await readZel(bytes);
  const manifestSha256 = await manifestHash(reader.manifest);
  const prior = countersignFiles(reader.files);
  const priorSignatures = [];
  for (const { name } of prior) priorSignatures.push(await sha256Hex(reader.files.get(name)));
  const seq = prior.length ? prior[prior.length - 1].seq + 1 : 1;
  const keyJwk = privateKeyJwk ?? (await generateKeyPair()).privateKeyJwk;
  const key = await importSigningKey(keyJwk);

  const entry = { zel: ZEL_VERSION, seq, role: role || 'acceptor', signer };
  if (statement) entry.statement = statement;
  entry.signedAt = nowIso();
  entry.manifestSha256 = manifestSha256;
  entry.priorSignatures = priorSignatures;
  entry.publicKeyJwk = embeddedPublicKey(keyJwk);
  entry.signature = await signText(key, stableStringify(entry));

  const doc = await loadPdf(bytes, { ignoreEncryption: false });
  await attachFile(
    doc,
    utf8(prettyJson(entry)),
    `zel/signatures/countersign-${seq}.json`,
    'application/json',
    'ZEL countersignature by ' + signer,
    new Date(),
  );
  const out = await doc.save({ updateFieldAppearances: false });
  return { bytes: out, countersignature: entry };
}

/** Checks one countersignature file against the manifest hash and the hashes seen before it. */
async function checkCountersignature(bytes, manifestSha256, seen) {
  const entry = parseJsonBytes(bytes);
  if (!isObject(entry)) return { valid: false, reasons: ['unreadable'] };
  const reasons = [];
  if (entry.manifestSha256 !== manifestSha256) reasons.push('document changed after signing');
  const prior = entry.priorSignatures === undefined ? [] : entry.priorSignatures;
  const chained =
    Array.isArray(prior) && prior.length === seen.length && prior.every((h, i) => h === seen[i]);
  if (!chained) reasons.push('signature chain broken');
  try {
    const unsigned = { ...entry };
    delete unsigned.signature;
    const ok = await verifyText(entry.publicKeyJwk, entry.signature, stableStringify(unsigned));
    if (!ok) reasons.push('signature invalid');
  } catch {
    reasons.push('signature unverifiable');
  }
  return {
    seq: entry.seq,
    signer: entry.signer,
    role: entry.role,
    statement: entry.statement,
    signedAt: entry.signedAt,
    valid: reasons.length === 0,
    reasons,
  };
}

/** Issuer result, every countersignature in chain order, and whether all of it holds. */
export async function verifyZelSignatures(input) {
  const reader = await readerOf(input);
  const issuer = await verifyZelSignature(reader);
  const manifestSha256 = await manifestHash(reader.manifest);
  const seen = [];
  const countersignatures = [];
  for (const { name } of countersignFiles(reader.files)) {
    const bytes = fileOf(reader.files, name);
    countersignatures.push(await checkCountersignature(bytes, manifestSha256, seen));
    seen.push(await sha256Hex(bytes));
  }
  const allValid =
    (!issuer.signed || issuer.valid === true) && countersignatures.every((c) => c.valid);
  return { issuer, countersignatures, allValid };
}

// ---------------------------------------------------------------------------
// Writer: createZel, recovery layer, cover page
// ---------------------------------------------------------------------------

function xorInto(target, chunk) {
  for (let i = 0; i < chunk.length; i++) target[i] ^= chunk[i];
}

/** Recovery record of one file: size, hash, 8-hex-digit chunk prefixes and XOR parity. */
async function recoveryRecord(bytes) {
  const parity = new Uint8Array(CHUNK);
  const chunks = [];
  for (let offset = 0; offset < bytes.length; offset += CHUNK) {
    const chunk = bytes.subarray(offset, offset + CHUNK);
    chunks.push((await sha256Hex(chunk)).slice(0, 8));
    xorInto(parity, chunk);
  }
  return { size: bytes.length, sha256: await sha256Hex(bytes), chunks, parity: b64encode(parity) };
}

/** The recovery layer over the manifest and the files to attach, with payload copies. */
async function buildRecoveryLayer(manifestBytes, attachments, payloadEntries) {
  const layer = { zel: ZEL_VERSION, chunkSize: CHUNK, files: {}, copies: {} };
  layer.files[MANIFEST_NAME] = await recoveryRecord(manifestBytes);
  for (const file of attachments) layer.files[file.name] = await recoveryRecord(file.bytes);
  for (const entry of payloadEntries) {
    if (entry.size <= COPY_LIMIT) {
      const file = attachments.find((f) => f.kind === 'payload' && f.name === entry.name);
      layer.copies[entry.name] = b64encode(file.bytes);
    }
  }
  return layer;
}

const COVER_FOOTER = 'This file carries a machine-readable ZEL data layer. It is a standard PDF.';

/** Text the standard font can draw: unknown characters become "?", line breaks spaces. */
function drawableText(font, text) {
  const supported = new Set(font.getCharacterSet());
  let out = '';
  for (const ch of text.replace(/[\r\n\t\f\v]/g, ' ')) {
    out += supported.has(ch.codePointAt(0)) ? ch : '?';
  }
  return out;
}

/** A one-page A4 document with a title, up to 38 summary lines and the footer. */
export async function makeCoverPage({ title, summaryLines } = {}) {
  const { PDFDocument, StandardFonts, rgb } = pdfLib();
  const doc = await PDFDocument.create();
  const page = doc.addPage([595.28, 841.89]);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const { height } = page.getSize();
  const titleText = title === undefined || title === null ? 'ZEL Document' : String(title);
  if (titleText) {
    page.drawText(drawableText(bold, titleText), {
      x: 60,
      y: height - 90,
      size: 22,
      font: bold,
      color: rgb(0.1, 0.1, 0.12),
    });
  }
  // Rounded so that repeated steps do not leave binary noise in the page's coordinates.
  const points = (v) => Math.round(v * 1000) / 1000;
  let y = points(height - 90 - 34);
  for (const line of Array.isArray(summaryLines) ? summaryLines : []) {
    page.drawText(drawableText(regular, String(line).slice(0, 90)), {
      x: 60,
      y,
      size: 11,
      font: regular,
      color: rgb(0.2, 0.2, 0.25),
    });
    y = points(y - 17);
    if (y < 80) break;
  }
  page.drawText(COVER_FOOTER, { x: 60, y: 46, size: 9, font: regular, color: rgb(0.5, 0.5, 0.55) });
  return doc;
}

function dataLayerName(name, prefix) {
  const text = String(name);
  return text.startsWith('zel/') ? text : prefix + text;
}

function thumbnailName(mediaType) {
  const slash = mediaType.indexOf('/');
  if (slash < 0) throw new Error('ZEL: thumbnail media type has no "/": ' + mediaType);
  return 'zel/thumbnail.' + mediaType.slice(slash + 1).replace('jpeg', 'jpg');
}

async function entryRecord(fields, bytes) {
  return { ...fields, sha256: await sha256Hex(bytes), size: bytes.length };
}

/** Builds the manifest and the ordered files to attach from createZel's options. */
async function buildManifest(options) {
  const created = options.created ?? nowIso();
  const manifest = { zel: ZEL_VERSION, id: options.id || uuidv4(), type: options.type };
  if (options.title) manifest.title = options.title;
  manifest.created = created;
  manifest.modified = created;
  if (options.generator != null) manifest.generator = options.generator;
  if (options.replyTo != null) manifest.replyTo = options.replyTo;
  if (options.data !== undefined) manifest.data = options.data;
  manifest.payloads = [];
  manifest.media = [];
  if (options.extensions != null) manifest.extensions = { ...options.extensions };

  const attachments = [];
  for (const p of options.payloads ?? []) {
    let bytes = new Uint8Array(0);
    if (p.bytes != null) bytes = asBytes(p.bytes);
    else if (p.json !== undefined) bytes = utf8(prettyJson(p.json));
    const fields = {
      name: dataLayerName(p.name, 'zel/data/'),
      mediaType: p.mediaType || 'application/json',
    };
    if (p.role) fields.role = p.role;
    manifest.payloads.push(await entryRecord(fields, bytes));
    attachments.push({ kind: 'payload', name: fields.name, mediaType: fields.mediaType, bytes });
  }
  for (const m of options.media ?? []) {
    const bytes = asBytes(m.bytes);
    const fields = { name: dataLayerName(m.name, 'zel/media/'), mediaType: m.mediaType };
    if (m.role) fields.role = m.role;
    if (m.caption) fields.caption = m.caption;
    manifest.media.push(await entryRecord(fields, bytes));
    attachments.push({ kind: 'medium', name: fields.name, mediaType: fields.mediaType, bytes });
  }
  const thumb = options.thumbnail;
  if (thumb && thumb.bytes != null) {
    const bytes = asBytes(thumb.bytes);
    const mediaType = thumb.mediaType || 'image/webp';
    const name = thumbnailName(mediaType);
    manifest.thumbnail = await entryRecord({ name, mediaType }, bytes);
    attachments.push({ kind: 'thumbnail', name, mediaType, bytes });
  }
  return { manifest, attachments };
}

/** Makes a new container from the options; gives its PDF bytes. */
export async function createZel(options = {}) {
  if (!options || !options.type) throw new Error('ZEL: `type` is required (reverse-DNS)');
  const { manifest, attachments } = await buildManifest(options);
  if (options.sign && options.sign.privateKeyJwk) {
    await signManifest(manifest, options.sign.privateKeyJwk, options.sign.signer);
  }
  const manifestBytes = utf8(prettyJson(manifest));
  const recovery =
    options.recovery === false
      ? null
      : utf8(compactJson(await buildRecoveryLayer(manifestBytes, attachments, manifest.payloads)));

  const doc = options.basePdf
    ? await loadPdf(options.basePdf, { ignoreEncryption: false })
    : await makeCoverPage({ title: options.title, summaryLines: options.summaryLines });

  const when = new Date();
  const json = 'application/json';
  await attachFile(doc, manifestBytes, MANIFEST_NAME, json, 'ZEL manifest (open spec)', when);
  if (recovery) {
    await attachFile(doc, recovery, RECOVERY_NAME, json, 'ZEL recovery data', when);
  }
  for (const file of attachments) {
    const description = `ZEL embedded file (${file.mediaType})`;
    await attachFile(doc, file.bytes, file.name, file.mediaType, description, when);
  }
  await attachFile(doc, manifestBytes, BACKUP_NAME, json, 'ZEL manifest backup copy', when);

  doc.setKeywords([`ZEL/${ZEL_VERSION} ${manifest.type}`]);
  if (options.title) doc.setTitle(String(options.title));
  const app = options.generator?.app;
  if (app) doc.setCreator(`${app} (ZEL ${ZEL_VERSION})`);
  doc.setProducer(`zel-js sdk (ZEL ${ZEL_VERSION})`);
  return doc.save({ updateFieldAppearances: false });
}

// ---------------------------------------------------------------------------
// Repair: raw scan, manifest sniffing, parity repair, rebuild
// ---------------------------------------------------------------------------

const SALVAGE_MAX_STORED = 100000000;
const STREAM_KEYWORD = utf8('stream');
const ENDSTREAM_KEYWORD = utf8('endstream');

/**
 * Offset of the first occurrence of `pattern` at or after `start`, or -1. Candidates
 * come from the engine's native element search; only they are compared in full.
 */
export function indexOfBytes(bytes, pattern, start = 0) {
  const m = pattern.length;
  const last = bytes.length - m;
  let i = Math.max(0, Math.trunc(start) || 0);
  if (m === 0) return i <= bytes.length ? i : -1;
  if (m >= 3 && last - i >= 1 << 16) return indexOfLong(bytes, pattern, i);
  const first = pattern[0];
  while (i <= last) {
    i = bytes.indexOf(first, i);
    if (i < 0 || i > last) return -1;
    let k = 1;
    while (k < m && bytes[i + k] === pattern[k]) k++;
    if (k === m) return i;
    i++;
  }
  return -1;
}

/**
 * Long haystacks: search 16-bit words (one native pass per byte alignment) for a byte
 * pair of the pattern, so a candidate costs one compare per 65536 words of random data
 * instead of one per 256 bytes. Blocks grow from 4 KiB so near hits stay cheap.
 */
function indexOfLong(bytes, pattern, start) {
  const last = bytes.length - pattern.length;
  let block = 4096;
  for (let from = start; from <= last; from += block, block = Math.min(block * 2, 1 << 20)) {
    const hit = indexOfInBlock(bytes, pattern, from, Math.min(last, from + block - 1));
    if (hit >= 0) return hit;
  }
  return -1;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** First match starting in [from, to]; needs a pattern of at least 3 bytes. */
function indexOfInBlock(bytes, pattern, from, to) {
  const base = bytes.byteOffset;
  // Words start at even buffer offsets. A match at p holds pattern[0..1] in the word at p
  // when p is even there, else pattern[1..2] in the word at p + 1.
  const first = from + ((base + from) & 1);
  const count = Math.floor((to + 1 - first) / 2) + 1;
  const words = new Uint16Array(bytes.buffer, base + first, count);
  let best = -1;
  for (let shift = 0; shift < 2; shift++) {
    const a = pattern[shift];
    const b = pattern[shift + 1];
    const target = LITTLE_ENDIAN ? a | (b << 8) : (a << 8) | b;
    for (let w = words.indexOf(target); w >= 0; w = words.indexOf(target, w + 1)) {
      const p = first + 2 * w - shift;
      if (p < from || p > to || (best >= 0 && p > best)) continue;
      let k = 0;
      while (k < pattern.length && bytes[p + k] === pattern[k]) k++;
      if (k === pattern.length) {
        best = p;
        break;
      }
    }
  }
  return best;
}

// PDF whitespace and delimiters; every other byte continues a token.
const TOKEN_BREAKS = new Set([
  0, 9, 10, 12, 13, 32, 0x28, 0x29, 0x3c, 0x3e, 0x5b, 0x5d, 0x7b, 0x7d, 0x2f, 0x25,
]);

function isRegularByte(byte) {
  return !TOKEN_BREAKS.has(byte);
}

/**
 * Data ranges of every stream ... endstream in the bytes, in file order (the raw scan).
 * "stream" counts only as a token of its own, so names that end in it are passed over.
 */
function streamRanges(bytes) {
  const ranges = [];
  let from = 0;
  for (;;) {
    const keyword = indexOfBytes(bytes, STREAM_KEYWORD, from);
    if (keyword < 0) break;
    if (keyword > 0 && isRegularByte(bytes[keyword - 1])) {
      // Part of a longer token, such as the media type name /application#2Foctet-stream.
      from = keyword + STREAM_KEYWORD.length;
      continue;
    }
    let start = keyword + STREAM_KEYWORD.length;
    if (bytes[start] === 13) start++;
    if (bytes[start] === 10) start++;
    const endKeyword = indexOfBytes(bytes, ENDSTREAM_KEYWORD, start);
    if (endKeyword < 0) {
      from = keyword + STREAM_KEYWORD.length;
      continue;
    }
    let end = endKeyword;
    if (end > start && bytes[end - 1] === 10) end--;
    if (end > start && bytes[end - 1] === 13) end--;
    ranges.push([start, end]);
    from = endKeyword + ENDSTREAM_KEYWORD.length;
  }
  return ranges;
}

/** Every stream found by the raw scan: inflated when it inflates, else as stored. */
export async function salvageStreams(bytes) {
  const input = asBytes(bytes);
  const budget = inflateBudget();
  const streams = [];
  for (const [start, end] of streamRanges(input)) {
    const length = end - start;
    if (length <= 0 || length >= SALVAGE_MAX_STORED) continue;
    const data = input.subarray(start, end);
    try {
      const inflated = await inflate(data, budget.limit());
      budget.spend(inflated.length);
      streams.push(inflated);
    } catch {
      streams.push(data.slice());
    }
  }
  return streams;
}

/** The parsed manifest when the bytes are JSON of an object with zel, id and type. */
export function sniffManifest(bytes) {
  if (!bytes || !mayBeJsonObject(bytes)) return undefined;
  const value = parseJsonBytes(bytes);
  if (isObject(value) && value.zel && value.id && value.type) return value;
  return undefined;
}

async function chunkPrefix(chunk) {
  return (await sha256Hex(chunk)).slice(0, 8);
}

/**
 * Repairs one bad chunk with the XOR parity block. Gives the repaired copy, or
 * undefined when the record does not fit the bytes or not exactly one chunk is bad.
 */
export async function parityRepair(bytes, record) {
  if (!isObject(record) || typeof record.parity !== 'string' || !Array.isArray(record.chunks)) {
    return undefined;
  }
  if (!bytes || bytes.length !== record.size) return undefined;
  const size = record.chunkSize ?? CHUNK;
  if (!Number.isInteger(size) || size <= 0) return undefined;
  let bad = -1;
  for (let index = 0, offset = 0; offset < bytes.length; index++, offset += size) {
    if ((await chunkPrefix(bytes.subarray(offset, offset + size))) !== record.chunks[index]) {
      if (bad >= 0) return undefined;
      bad = index;
    }
  }
  if (bad < 0) return undefined;
  let parity;
  try {
    parity = b64decode(record.parity);
  } catch {
    return undefined;
  }
  for (let offset = 0, index = 0; offset < bytes.length; index++, offset += size) {
    if (index === bad) continue;
    xorInto(parity, bytes.subarray(offset, offset + Math.min(size, parity.length)));
  }
  const badStart = bad * size;
  const badLength = Math.min(size, bytes.length - badStart);
  if (parity.length < badLength) return undefined;
  const repaired = bytes.slice();
  repaired.set(parity.subarray(0, badLength), badStart);
  return repaired;
}

/** The recovery layer: the embedded one when it parses, else the first salvaged one. */
function findRecoveryLayer(files, salvaged) {
  const embedded = files.get(RECOVERY_NAME);
  if (embedded) {
    const value = parseJsonBytes(embedded);
    if (value) return value;
  }
  for (const stream of salvaged) {
    if (!mayBeJsonObject(stream)) continue;
    const value = parseJsonBytes(stream);
    if (isObject(value) && value.chunkSize && value.files) return value;
  }
  return undefined;
}

function ownMember(container, name) {
  return isObject(container) && Object.hasOwn(container, name) ? container[name] : undefined;
}

/**
 * Recovers one listed file: the intact embedded file, a salvaged stream with its hash,
 * the redundant copy, then the parity block. Gives { bytes, how } or undefined.
 */
async function recoverEntry(entry, files, layer, streamByHash) {
  const name = entryName(entry);
  const expected = isObject(entry) ? entry.sha256 : undefined;
  if (typeof expected !== 'string' || expected === '') return undefined;
  const present = files.get(name);
  if (present && (await sha256Hex(present)) === expected) return { bytes: present };
  const salvaged = (await streamByHash()).get(expected);
  if (salvaged) return { bytes: salvaged, how: 'recovered by raw scan' };
  const copy = ownMember(ownMember(layer, 'copies'), name);
  if (typeof copy === 'string' && copy !== '') {
    try {
      const bytes = b64decode(copy);
      if ((await sha256Hex(bytes)) === expected) {
        return { bytes, how: 'restored from redundant copy' };
      }
    } catch {
      // Not base64: on to the parity block.
    }
  }
  const record = ownMember(ownMember(layer, 'files'), name);
  if (present && record !== undefined) {
    const repaired = await parityRepair(present, { chunkSize: layer.chunkSize, ...record });
    if (repaired && (await sha256Hex(repaired)) === expected) {
      return { bytes: repaired, how: 'repaired via parity block' };
    }
  }
  return undefined;
}

/** A new document holding the input's pages, or undefined when they cannot be copied. */
async function copyPages(bytes) {
  try {
    const { PDFDocument } = pdfLib();
    const source = await loadPdf(bytes);
    const doc = await PDFDocument.create();
    const pages = await doc.copyPages(source, source.getPageIndices());
    for (const page of pages) doc.addPage(page);
    await doc.save();
    return doc;
  } catch {
    return undefined;
  }
}

function mediaTypeFor(manifest, name) {
  const entry = entriesOf(manifest).find((e) => entryName(e) === name);
  const mediaType = isObject(entry) ? entry.mediaType : undefined;
  return typeof mediaType === 'string' && mediaType !== '' ? mediaType : 'application/octet-stream';
}

/**
 * Rebuilds a damaged container from whatever survives: manifest copies, embedded files,
 * streams found by a raw scan and the recovery layer. Never fails on damaged content.
 */
export async function repairZel(bytes) {
  const input = asBytes(bytes);
  const report = [];
  let files = new Map();
  try {
    files = await extractEmbeddedFiles(input);
  } catch (err) {
    report.push('container parse failed: ' + errorText(err));
  }

  let manifest = sniffManifest(files.get(MANIFEST_NAME));
  if (!manifest) {
    manifest = sniffManifest(files.get(BACKUP_NAME));
    if (manifest) report.push('manifest restored from backup copy');
  }
  const salvaged = await salvageStreams(input);
  if (!manifest) {
    manifest = salvaged.map(sniffManifest).find(Boolean);
    if (manifest) report.push('manifest recovered by raw scan');
  }
  if (!manifest) {
    report.push('FATAL: no manifest recoverable');
    return { ok: false, lost: [], report };
  }

  const layer = findRecoveryLayer(files, salvaged);
  let index;
  const streamByHash = async () => {
    if (!index) {
      index = new Map();
      for (const stream of salvaged) {
        const hash = await sha256Hex(stream);
        if (!index.has(hash)) index.set(hash, stream);
      }
    }
    return index;
  };

  const recovered = new Map();
  const lost = [];
  for (const entry of entriesOf(manifest)) {
    const name = String(entryName(entry));
    const result = await recoverEntry(entry, files, layer, streamByHash);
    if (result) {
      recovered.set(name, result.bytes);
      if (result.how) report.push(`${name}: ${result.how}`);
    } else {
      lost.push(name);
      report.push(`${name}: UNRECOVERABLE`);
    }
  }
  for (const { name } of countersignFiles(files)) {
    if (!recovered.has(name)) recovered.set(name, files.get(name));
  }

  let doc = await copyPages(input);
  if (!doc) {
    report.push('original pages unrecoverable \u2014 generated a recovery cover page');
    const title = (manifest.title ? String(manifest.title) : 'ZEL document') + ' (recovered)';
    const summaryLines = ['This file was rebuilt by ZEL repair.', ...report.slice(0, 12)];
    doc = await makeCoverPage({ title, summaryLines });
  }

  const when = new Date();
  const manifestBytes = utf8(prettyJson(manifest));
  const json = 'application/json';
  await attachFile(doc, manifestBytes, MANIFEST_NAME, json, 'ZEL manifest', when);
  for (const [name, fileBytes] of recovered) {
    await attachFile(doc, fileBytes, name, mediaTypeFor(manifest, name), 'ZEL embedded file', when);
  }
  await attachFile(doc, manifestBytes, BACKUP_NAME, json, 'ZEL manifest backup copy', when);
  const version = String(manifest.zel ?? ZEL_VERSION);
  doc.setKeywords([`ZEL/${version} ${manifest.type}`]);
  const out = await doc.save();
  return { ok: lost.length === 0, bytes: out, manifest, lost, report };
}
