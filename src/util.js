// Pure helpers of the viewer: no DOM, no state. Shared by the page and the Node tests.

export const IMG = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'ico', 'avif'];
export const VIDEO = ['mp4', 'webm', 'mov', 'm4v', 'mkv', 'avi'];
export const AUDIO = ['mp3', 'wav', 'ogg', 'm4a', 'flac', 'aac'];
export const TEXT = [
  'txt', 'md', 'json', 'csv', 'log', 'xml', 'yml', 'yaml', 'js', 'mjs', 'ts', 'jsx', 'tsx',
  'py', 'rs', 'toml', 'html', 'css', 'sql', 'sh', 'ps1', 'bat', 'ini', 'cfg', 'conf', 'env',
];
export const DOCX = ['docx'];
export const SHEET = ['xlsx', 'xlsm', 'xlsb', 'xls', 'ods'];
export const PPTX = ['pptx'];
export const LEGACY = ['doc', 'ppt'];
export const HEIC = ['heic', 'heif'];
export const TIFF = ['tif', 'tiff'];
export const EML = ['eml'];
export const MSG = ['msg'];
export const MARKDOWN = ['md', 'markdown', 'mdown', 'mkd'];
export const RTF = ['rtf'];
export const ZIParch = ['zip'];

const MIME = {
  jpg: 'image/jpeg', jpeg: 'image/jpeg', svg: 'image/svg+xml', mp4: 'video/mp4',
  webm: 'video/webm', mov: 'video/quicktime', mp3: 'audio/mpeg', wav: 'audio/wav',
  ogg: 'audio/ogg', m4a: 'audio/mp4', flac: 'audio/flac', png: 'image/png', gif: 'image/gif',
  webp: 'image/webp',
};

/** Media type of an extension; unknown ones are plain octets. */
export function mime(e) {
  return Object.hasOwn(MIME, e) ? MIME[e] : 'application/octet-stream';
}

/** Lower-case text after the last "."; the whole name when there is none. */
export function ext(name) {
  const s = String(name);
  return s.slice(s.lastIndexOf('.') + 1).toLowerCase();
}

/** Last segment of a path; both "/" and "\" separate. */
export function baseName(path) {
  const s = String(path);
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

/** Text made safe for markup: & < > and the double quote become entities. */
export function esc(v) {
  return String(v)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

export function fmtBytes(b) {
  if (b > 1048576) return `${(b / 1048576).toFixed(1)} MB`;
  if (b > 1024) return `${(b / 1024).toFixed(1)} KB`;
  return `${b} B`;
}

/** Text when the first 1,000 bytes hold at least one byte and no zero byte. */
export function looksText(bytes) {
  const n = Math.min(bytes.length, 1000);
  if (n === 0) return false;
  for (let i = 0; i < n; i++) if (bytes[i] === 0) return false;
  return true;
}

const decoder = new TextDecoder('utf-8');

/** UTF-8 with malformed sequences replaced and a leading byte-order mark dropped. */
export function decodeText(bytes) {
  return decoder.decode(bytes);
}

/**
 * JSON text pretty-printed with two-space indentation; text that does not parse comes back
 * unchanged. The engine's own object model decides member order (integer names first) and
 * keeps the last value of a repeated name.
 */
export function reformatJson(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return text;
  }
  return JSON.stringify(value, null, 2);
}

export const TEXT_LIMIT = 2000000;
export const TRUNCATED = '\n… (truncated)';

/** What the text view shows: at most TEXT_LIMIT UTF-16 units, then the truncation note. */
export function cutText(text) {
  return text.length > TEXT_LIMIT ? text.slice(0, TEXT_LIMIT) + TRUNCATED : text;
}

/** The first five bytes, one character each. */
export function headOf(bytes) {
  return String.fromCharCode(...bytes.subarray(0, 5));
}

// Router rules in order: the first whose list holds the extension chooses the view.
const BY_EXTENSION = [
  ['image', IMG], ['video', VIDEO], ['audio', AUDIO], ['heic', HEIC], ['tiff', TIFF],
  ['eml', EML], ['msg', MSG], ['markdown', MARKDOWN], ['rtf', RTF], ['zip', ZIParch],
  ['docx', DOCX], ['sheet', SHEET], ['pptx', PPTX], ['legacy', LEGACY],
];

/** The view for a file: content first (PDF), then the extension lists, then a text test. */
export function chooseView(name, bytes) {
  if (headOf(bytes) === '%PDF-') return 'pdf';
  const e = ext(name);
  for (const [view, list] of BY_EXTENSION) if (list.includes(e)) return view;
  if (TEXT.includes(e) || looksText(bytes)) return 'text';
  return 'info';
}

/** Which media element a path with this extension opens in, without reading it; or null. */
export function mediaKind(e) {
  if (IMG.includes(e)) return 'image';
  if (VIDEO.includes(e)) return 'video';
  if (AUDIO.includes(e)) return 'audio';
  return null;
}

/** The message of anything thrown (host bridge rejections are plain strings). */
export function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}
