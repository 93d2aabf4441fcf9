// The router: picks one view per file, by content first and then by extension.
import { S } from './state.js';
import { fail, isCurrent, openToken, reset } from './shell.js';
import { fileUrl } from './host.js';
import { baseName, chooseView, errorText, ext, mediaKind } from './util.js';
import { showInfo, showMedia, showMediaBytes, showText } from './formats.js';
import * as fmt from './formatviews.js';
import { openPdf } from './pdfview.js';

const VIEWS = {
  pdf: (name, bytes) => openPdf(bytes),
  image: (name, bytes, e) => showMediaBytes('image', bytes, e),
  video: (name, bytes, e) => showMediaBytes('video', bytes, e),
  audio: (name, bytes, e) => showMediaBytes('audio', bytes, e),
  heic: (name, bytes) => fmt.showHeic(bytes),
  tiff: (name, bytes) => fmt.showTiff(bytes),
  eml: (name, bytes) => fmt.showEml(bytes),
  msg: (name, bytes) => fmt.showMsg(bytes),
  markdown: (name, bytes) => fmt.showMarkdown(bytes),
  rtf: (name, bytes) => fmt.showRtf(bytes),
  zip: (name, bytes) => fmt.showZip(bytes),
  docx: (name, bytes) => fmt.showDocx(bytes),
  sheet: (name, bytes) => fmt.showSheet(bytes),
  pptx: (name, bytes) => fmt.showPptx(bytes),
  legacy: (name, bytes, e) => fmt.showLegacy(name, bytes, e),
  text: (name, bytes, e) => showText(bytes, e),
  info: (name, bytes) => showInfo(name, bytes),
};

/**
 * Opens in-memory bytes under a file name. `skipReset` means the caller has reset already.
 * Whatever escapes the chosen view ends in the failure panel, unless a newer open began.
 */
export async function openBytes(name, bytes, skipReset = false) {
  if (!skipReset) reset(name);
  const token = openToken();
  if (!(bytes instanceof Uint8Array)) bytes = new Uint8Array(bytes);
  const e = ext(name);
  S.bytes = bytes;
  S.ext = e;
  try {
    await VIEWS[chooseView(name, bytes)](name, bytes, e);
  } catch (err) {
    if (isCurrent(token)) fail(errorText(err));
  }
}

/** Opens a local file by path (desktop mode). Media plays from its URL and is never read. */
export async function openPath(path) {
  let token = openToken();
  try {
    const name = baseName(path);
    const url = fileUrl(path);
    const e = ext(name);
    reset(name);
    token = openToken();
    Object.assign(S, { srcUrl: url, path, ext: e });
    const kind = mediaKind(e);
    if (kind) {
      showMedia(kind, url);
      return;
    }
    const res = await fetch(url);
    // A vanished or unreadable file answers with an error status and an empty body; that is
    // a failed read, not an empty document.
    if (!res.ok) throw new Error(`${name} could not be read (status ${res.status})`);
    const bytes = new Uint8Array(await res.arrayBuffer());
    if (!isCurrent(token)) return;
    await openBytes(name, bytes, true);
  } catch (err) {
    if (isCurrent(token)) fail(errorText(err));
  }
}
