// Assembles the web build folder (build/web): the page assets from src/ as they are,
// plus the pinned third-party libraries under the file names the page loads.
import { cpSync, mkdirSync, rmSync, existsSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(root, 'build', 'web');
const mod = (p) => join(root, 'node_modules', p);

// Local file name in vendor/ → file in node_modules.
const COPIES = {
  'pdf-lib.min.js': 'pdf-lib/dist/pdf-lib.min.js',
  'pdf.min.mjs': 'pdfjs-dist/build/pdf.min.mjs',
  'pdf.worker.min.mjs': 'pdfjs-dist/build/pdf.worker.min.mjs',
  'jszip.min.js': 'jszip/dist/jszip.min.js',
  'docx-preview.js': 'docx-preview/dist/docx-preview.js',
  'xlsx.full.min.js': 'xlsx/dist/xlsx.full.min.js',
  'heic2any.min.js': 'heic2any/dist/heic2any.min.js',
  'utif.js': 'utif/UTIF.js',
  'marked.umd.js': 'marked/lib/marked.umd.js',
  'purify.min.js': 'dompurify/dist/purify.min.js',
};

// Parsers published only as modules, bundled into scripts that define one global each.
const BUNDLES = {
  'postal-mime.bundle.js': { entry: 'postal-mime', globalName: 'PostalMimeNS' },
  'msgreader.bundle.js': { entry: '@kenjiuno/msgreader', globalName: 'MsgReaderNS' },
};

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'vendor'), { recursive: true });
cpSync(join(root, 'src'), out, { recursive: true });
for (const [name, from] of Object.entries(COPIES)) cpSync(mod(from), join(out, 'vendor', name));
for (const [name, { entry, globalName }] of Object.entries(BUNDLES)) {
  const file = join(out, 'vendor', name);
  await build({
    entryPoints: [entry], absWorkingDir: root, bundle: true, format: 'iife', globalName,
    platform: 'browser', minify: true, outfile: file, logLevel: 'error',
  });
  if (!existsSync(file) || statSync(file).size === 0) throw new Error(`bundle ${name} is empty`);
}
console.log(`web build: ${out}`);
