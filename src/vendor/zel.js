// ZEL container library: reads, checks, writes, signs, countersigns and repairs
// ZEL containers (PDFs carrying a signed JSON data layer as embedded files).
// One self-contained ES module without state between calls. PDF object work goes
// through pdf-lib taken from the `PDFLib` global; everything else uses Web Crypto,
// DecompressionStream and TextEncoder/TextDecoder, so it runs in browsers and Node 20.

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
  const keys = Object.keys(value).filter((k) => !isAbsent(value[k])).sort();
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
