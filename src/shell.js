// The page frame's DOM helpers: status line, pills, failure panel, saving, and the
// per-document reset that every open starts with.
import { S } from './state.js';
import { esc, errorText } from './util.js';
import { isDesktop, invoke } from './host.js';
import { lib } from './loader.js';
import { closePdf } from './pdfview.js';

export const $ = (id) => document.getElementById(id);

/** Shows or hides an element (the `hidden` attribute; the stylesheet makes it win). */
export function show(id, on) {
  $(id).hidden = !on;
}

// Overlapping opens: every reset starts a new document generation. A view that awaited
// something checks `isCurrent(token)` before it touches the page or `S` again.
let generation = 0;
export const openToken = () => generation;
export const isCurrent = (token) => token === generation;

/** The home panel's markup as the page was loaded (captured once at start-up). */
export let HOME_HTML = '';
export function captureHome() {
  HOME_HTML = $('content').innerHTML;
}

let toastTimer = 0;
/** Status line: one shared timer; a new message replaces the text and restarts it. */
export function toast(message) {
  const el = $('toast');
  el.textContent = message;
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 3800);
}

/** Appends a status pill; `kind` is "ok", "bad", "warn" or "type". */
export function setBadge(kind, text) {
  const pill = document.createElement('span');
  pill.className = `badge ${kind}`;
  const dot = document.createElement('span');
  dot.className = 'dot';
  pill.append(dot, document.createTextNode(String(text)));
  $('badges').append(pill);
  return pill;
}

/** A home-style panel replacing the content area; `html` must already be safe markup. */
export function showPanel(html, className = '') {
  const content = $('content');
  content.innerHTML = `<div class="homePanel ${className}">${html}</div>`;
  return content.firstElementChild;
}

/** The failure panel; the toolbar, name and pills stay as they are. */
export function fail(message) {
  showPanel(`<h2 class="failHead">Could not open file</h2><p class="failMsg">${esc(message)}</p>`);
}

// Object URLs made for the current document's media; released when it goes.
const docUrls = [];

/** An object URL for the bytes with a media type. */
export function blobUrl(bytes, type) {
  return URL.createObjectURL(new Blob([bytes], { type }));
}

/** An object URL that lives as long as the current document. */
export function docBlobUrl(bytes, type) {
  const url = blobUrl(bytes, type);
  docUrls.push(url);
  return url;
}

function releaseDocUrls() {
  for (const url of docUrls.splice(0)) URL.revokeObjectURL(url);
}

/** Saves a copy (host Downloads folder, or a browser download); reports in the status line. */
export async function saveBytes(name, bytes) {
  try {
    if (isDesktop) {
      const dataB64 = lib.zel.b64encode(bytes);
      const path = await invoke('save_file', { name, dataB64 });
      toast(`Saved to ${path}`);
    } else {
      const url = blobUrl(bytes, 'application/octet-stream');
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      toast(`Downloading ${name}`);
    }
  } catch (err) {
    toast(`Save failed: ${errorText(err)}`);
  }
}

/** The open file's bytes: held in memory, else read again from its path; null when neither. */
export async function currentBytes() {
  if (S.bytes) return S.bytes;
  if (!S.srcUrl) return null;
  try {
    const res = await fetch(S.srcUrl);
    if (!res.ok) return null;
    return new Uint8Array(await res.arrayBuffer());
  } catch {
    return null;
  }
}

const HIDDEN_TOOLS = ['editBtn', 'saveEditBtn', 'markupBtn', 'autofillBtn', 'repairBtn'];

function clearChrome() {
  $('badges').replaceChildren();
  for (const id of HIDDEN_TOOLS) show(id, false);
  $('markupBtn').classList.remove('active');
  show('markupBar', false);
  $('searchInfo').textContent = '';
  $('zoomPct').textContent = '100%';
  for (const id of ['sidebar', 'thumbs']) {
    $(id).replaceChildren();
    $(id).classList.remove('visible');
  }
}

// Both reset and showHome drop the engine document and every per-document list.
function dropDocument() {
  generation++;
  closePdf();
  S.doc?.destroy?.();
  S.obs?.disconnect();
  S.thumbObs?.disconnect();
  releaseDocUrls();
  Object.assign(S, {
    bytes: null, doc: null, numPages: 0, zoom: 1, obs: null, thumbObs: null,
    rendered: new Map(), thumbRendered: new Set(), textIndex: null, matches: [], matchPos: -1,
    zel: null,
  });
}

/** Clears the state and the page for a new document named `name`. */
export function reset(name) {
  dropDocument();
  Object.assign(S, {
    name, srcUrl: null, path: null, tool: null, sig: null, pending: null, dims: [],
    annos: [], damaged: false, editable: false, editing: false, dirty: false, isPdf: false,
    hasForm: false, ext: '', raw: '', formData: {},
  });
  clearChrome();
  $('filename').textContent = name;
  show('backBtn', true);
  show('shareBtn', true);
  const edit = $('editBtn');
  edit.classList.remove('active');
  edit.querySelector('.lbl').textContent = 'Edit';
  $('content').replaceChildren();
}

/** Back to the home panel. Fields not cleared here wait for the next open's reset. */
export function showHome() {
  dropDocument();
  S.name = '';
  clearChrome();
  $('filename').textContent = 'No file open';
  show('backBtn', false);
  show('shareBtn', false);
  $('searchBox').value = '';
  $('content').innerHTML = HOME_HTML;
}
