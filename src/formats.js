// The views the shell draws itself: text, the fallback panel and media elements.
import { S } from './state.js';
import { $, showPanel, docBlobUrl } from './shell.js';
import { markEditable } from './edit.js';
import { cutText, decodeText, esc, fmtBytes, mime, reformatJson } from './util.js';

/** Shows bytes as UTF-8 text (JSON pretty-printed) and hands the whole text to the editor. */
export function showText(bytes, e) {
  let text = decodeText(bytes);
  if (e === 'json') text = reformatJson(text);
  const pre = document.createElement('pre');
  pre.className = 'textview';
  pre.textContent = cutText(text);
  $('content').append(pre);
  markEditable(text, e);
}

/** The fallback panel: name, size and "Open as text". */
export function showInfo(name, bytes) {
  const panel = showPanel(
    `<h2>${esc(name)}</h2>` +
    `<p class="dim">${fmtBytes(bytes.length)} — no viewer for this type yet</p>` +
    '<button id="asText" type="button">Open as text</button>',
  );
  panel.querySelector('#asText').addEventListener('click', () => {
    $('content').replaceChildren();
    showText(bytes, 'txt');
  });
}

const TAGS = { image: 'img', video: 'video', audio: 'audio' };

/** An image, video or audio element (class `viewer`) playing `src`. */
export function showMedia(kind, src) {
  const el = document.createElement(TAGS[kind]);
  el.className = 'viewer';
  if (kind === 'image') {
    el.alt = S.name;
  } else {
    el.controls = true;
    el.autoplay = true;
  }
  el.src = src;
  $('content').replaceChildren(el);
}

/** Media from in-memory bytes, typed by extension. */
export function showMediaBytes(kind, bytes, e) {
  showMedia(kind, docBlobUrl(bytes, mime(e)));
}
