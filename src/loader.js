// Library loader: every third-party library from its local copy first, the public CDN second,
// each loaded at most once per page life.

export const CDN_BASE = 'https://cdnjs.cloudflare.com';

const cdn = (path) => CDN_BASE + path;

export const CDN = {
  pdflib: {
    global: 'PDFLib', local: './vendor/pdf-lib.min.js',
    cdn: cdn('/ajax/libs/pdf-lib/1.17.1/pdf-lib.min.js'),
  },
  pdfjs: {
    global: null, local: './vendor/pdf.min.mjs',
    cdn: cdn('/ajax/libs/pdf.js/4.8.69/pdf.min.mjs'),
  },
  worker: {
    global: null, local: './vendor/pdf.worker.min.mjs',
    cdn: cdn('/ajax/libs/pdf.js/4.8.69/pdf.worker.min.mjs'),
  },
  jszip: {
    global: 'JSZip', local: './vendor/jszip.min.js',
    cdn: cdn('/ajax/libs/jszip/3.10.1/jszip.min.js'),
  },
  docx: {
    global: 'docx', local: './vendor/docx-preview.js',
    cdn: cdn('/ajax/libs/docx-preview/0.3.5/docx-preview.min.js'),
  },
  xlsx: {
    global: 'XLSX', local: './vendor/xlsx.full.min.js',
    cdn: cdn('/ajax/libs/xlsx/0.18.5/xlsx.full.min.js'),
  },
  heic: {
    global: 'heic2any', local: './vendor/heic2any.min.js',
    cdn: cdn('/ajax/libs/heic2any/0.0.4/heic2any.min.js'),
  },
  utif: {
    global: 'UTIF', local: './vendor/utif.js',
    cdn: cdn('/ajax/libs/UTIF/3.1.0/UTIF.js'),
  },
  marked: {
    global: 'marked', local: './vendor/marked.umd.js',
    cdn: cdn('/ajax/libs/marked/12.0.2/marked.umd.min.js'),
  },
};

// Shipped only as local copies.
export const LOCAL_ONLY = {
  postalMime: { global: 'PostalMimeNS', local: './vendor/postal-mime.bundle.js' },
  msgReader: { global: 'MsgReaderNS', local: './vendor/msgreader.bundle.js' },
  purify: { global: 'DOMPurify', local: './vendor/purify.min.js' },
  zel: { global: null, local: './vendor/zel.js' },
};

/** Module namespaces loaded at start-up: `pdfjs` (the PDF engine) and `zel` (containers). */
export const lib = { pdfjs: null, zel: null };

const absolute = (src) => new URL(src, document.baseURI).href;

/** Appends a script element; resolves when it has loaded. */
export function injectScript(src) {
  return new Promise((resolve, reject) => {
    const el = document.createElement('script');
    el.src = src;
    el.onload = () => resolve();
    el.onerror = () => reject(new Error(`load failed: ${src}`));
    document.head.append(el);
  });
}

const attempts = new Map();

/**
 * One remembered attempt per global name: tries `srcs` in order until the global exists.
 * Never fails; a caller that still finds the global missing reports its own failure.
 */
export function loadOnce(key, srcs) {
  if (!attempts.has(key)) {
    attempts.set(key, (async () => {
      for (const src of srcs) {
        if (window[key]) return;
        try {
          await injectScript(src);
        } catch {
          // The next source may provide it.
        }
        if (window[key]) return;
      }
    })());
  }
  return attempts.get(key);
}

const localThenCdn = ({ global, local, cdn: remote }) => loadOnce(global, [local, remote]);
export const ensureHeic = () => localThenCdn(CDN.heic);
export const ensureTiff = () => localThenCdn(CDN.utif);
export const ensureMarked = () => localThenCdn(CDN.marked);
export const ensureEml = () => loadOnce('PostalMimeNS', [LOCAL_ONLY.postalMime.local]);
export const ensureMsg = () => loadOnce('MsgReaderNS', [LOCAL_ONLY.msgReader.local]);
export const ensurePurify = () => loadOnce('DOMPurify', [LOCAL_ONLY.purify.local]);

let officeAttempt = null;

/**
 * JSZip, SheetJS and docx-preview, in this order (docx-preview needs JSZip). A CDN failure
 * fails the attempt, and the failed attempt is kept: later calls fail the same way.
 */
export function ensureOffice() {
  officeAttempt ??= (async () => {
    for (const key of ['jszip', 'xlsx', 'docx']) {
      const { global, local, cdn: remote } = CDN[key];
      if (!window[global]) {
        try {
          await injectScript(local);
        } catch {
          // Fall through to the CDN copy.
        }
      }
      if (!window[global]) await injectScript(remote);
    }
  })();
  return officeAttempt;
}

async function loadPdfEngine() {
  try {
    const engine = await import(absolute(CDN.pdfjs.local));
    engine.GlobalWorkerOptions.workerSrc = absolute(CDN.worker.local);
    return engine;
  } catch {
    const engine = await import(CDN.pdfjs.cdn);
    engine.GlobalWorkerOptions.workerSrc = CDN.worker.cdn;
    return engine;
  }
}

let startupLibs = null;

/**
 * Start-up libraries: pdf-lib (the container library takes it from its global), pdf.js with
 * its worker, then the container library. One attempt per page life (the page starts it
 * while its own modules still load); rejects when a library has no source.
 */
export function ensureLibs() {
  startupLibs ??= loadStartupLibs();
  return startupLibs;
}

async function loadStartupLibs() {
  // The engine module does not depend on pdf-lib, so it is fetched meanwhile.
  const engine = loadPdfEngine();
  engine.catch(() => {});
  try {
    await injectScript(CDN.pdflib.local);
  } catch {
    // The CDN copy below.
  }
  if (!window.PDFLib) await injectScript(CDN.pdflib.cdn);
  lib.pdfjs = await engine;
  lib.zel = await import(absolute(LOCAL_ONLY.zel.local));
}
