// Start-up: wire the controls, load the start-up libraries, then take files from the host
// (desktop mode) or register the offline worker (browser mode).
import { $, captureHome, fail, reset, showHome } from './shell.js';
import { isDesktop, invoke, listen } from './host.js';
import { ensureLibs } from './loader.js';
import { openBytes, openPath } from './router.js';
import { errorText } from './util.js';
import { wirePdfView } from './pdfview.js';
import { wireSearch } from './search.js';

async function openFile(file) {
  if (!file) return;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (err) {
    // For example a dropped folder, or a file that went away after it was chosen.
    reset(file.name);
    fail(errorText(err));
    return;
  }
  await openBytes(file.name, bytes);
}

function wireControls() {
  $('backBtn').addEventListener('click', showHome);
  const input = $('fileInput');
  $('openBtn').addEventListener('click', () => input.click());
  input.addEventListener('change', async () => {
    const file = input.files[0];
    // Cleared at once so that choosing the same file again fires another change.
    input.value = '';
    await openFile(file);
  });
  document.addEventListener('dragover', (ev) => ev.preventDefault());
  document.addEventListener('drop', (ev) => {
    ev.preventDefault();
    openFile(ev.dataTransfer?.files[0]);
  });
  wirePdfView();
  wireSearch();
}

function takeHostFiles() {
  listen('file-drop', ({ payload }) => {
    const first = payload?.paths?.[0];
    if (typeof first === 'string' && first) openPath(first);
  });
  listen('open-file', ({ payload }) => {
    if (typeof payload === 'string' && payload) openPath(payload);
  });
  invoke('opened_file').then(
    (path) => { if (typeof path === 'string' && path) openPath(path); },
    () => {},
  );
}

function registerWorker() {
  if (!('serviceWorker' in navigator) || !location.protocol.startsWith('http')) return;
  const register = () => navigator.serviceWorker.register('./sw.js').catch(() => {});
  // The libraries may finish loading after the load event; then register at once.
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register);
}

async function start() {
  captureHome();
  wireControls();
  try {
    await ensureLibs();
  } catch {
    // Without the PDF libraries and the container library start-up ends here; the controls
    // wired above keep working.
    return;
  }
  if (isDesktop) takeHostFiles();
  else registerWorker();
  document.documentElement.dataset.ready = '1';
}

start();
