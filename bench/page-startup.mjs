// Start-up of the viewer page against its floor, both measured in this run.
//   viewer: navigation → start-up finished (libraries loaded, the host asked for the launch
//           file; desktop mode with a stand-in bridge)
//   floor:  navigation → a blank page has loaded pdf-lib, pdf.js and the container library
// Also lists the libraries fetched during start-up: office, image and e-mail libraries must
// not be among them.
// Run: node tools/build-web.mjs && node bench/page-startup.mjs [rounds]
import { launch, serveWeb } from '../tests/page/helpers.mjs';

const ROUNDS = Number(process.argv[2] ?? 15);
const LIMIT = 1.3;
const LAZY =
  /\/vendor\/(jszip|docx-preview|xlsx|heic2any|utif|marked|postal-mime|msgreader|purify)/;

const FLOOR_HTML = `<!doctype html><html><head><meta charset="utf-8"><script type="module">
const s = document.createElement('script');
s.src = './vendor/pdf-lib.min.js';
const pdfLib = new Promise((ok) => { s.onload = ok; document.head.append(s); });
const engine = import('./vendor/pdf.min.mjs');
await pdfLib;
(await engine).GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.mjs';
await import('./vendor/zel.js');
document.documentElement.dataset.ready = '1';
</script></head><body></body></html>`;

// Records the moment the page marks itself ready, without polling from outside.
function watchReady() {
  window.zelHost = {
    invoke: () => Promise.resolve(null),
    listen: () => () => {},
    convertFileSrc: (p) => p,
  };
  new MutationObserver(() => {
    if (document.documentElement.dataset.ready === '1') window.__readyAt ??= performance.now();
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
}

async function measure(browser, url, requests) {
  const context = await browser.newContext();
  await context.addInitScript(watchReady);
  await context.route('**/__floor.html', (r) => r.fulfill({ contentType: 'text/html',
    body: FLOOR_HTML }));
  const page = await context.newPage();
  if (requests) page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  await page.goto(url);
  await page.waitForFunction(() => window.__readyAt !== undefined);
  const ms = await page.evaluate(() => window.__readyAt);
  await context.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launch();
const server = await serveWeb();
try {
  const viewer = [];
  const floor = [];
  // One untimed warm-up of each; then alternate so that both see the same machine load.
  await measure(browser, `${server.origin}/app`);
  await measure(browser, `${server.origin}/__floor.html`);
  for (let i = 0; i < ROUNDS; i++) {
    // Which page goes first alternates, so neither always meets the other's after-effects.
    if (i % 2) floor.push(await measure(browser, `${server.origin}/__floor.html`));
    viewer.push(await measure(browser, `${server.origin}/app`));
    if (!(i % 2)) floor.push(await measure(browser, `${server.origin}/__floor.html`));
  }
  const requests = [];
  await measure(browser, `${server.origin}/app`, requests);
  const lazyLoaded = requests.filter((p) => LAZY.test(p));
  // Rounds are paired (viewer and floor back to back): the median of the per-round
  // ratios is less swayed by the machine's load drifting over the run.
  const ratio = median(viewer.map((v, i) => v / floor[i]));
  console.log(`rounds: ${ROUNDS}`);
  console.log(`viewer ready: median ${median(viewer).toFixed(1)} ms`);
  console.log(`floor ready:  median ${median(floor).toFixed(1)} ms`);
  console.log(`ratio (median of paired rounds): ${ratio.toFixed(2)} (limit ${LIMIT}); ` +
    `ratio of medians: ${(median(viewer) / median(floor)).toFixed(2)}`);
  console.log(`vendor files at start-up: ${requests.filter((p) => p.startsWith('/vendor/'))
    .join(', ')}`);
  console.log(`office/image/e-mail libraries at start-up: ${lazyLoaded.length ? lazyLoaded
    .join(', ') : 'none'}`);
  process.exitCode = ratio <= LIMIT && lazyLoaded.length === 0 ? 0 : 1;
} finally {
  await browser.close();
  await server.close();
}
