// Start-up: from exec to the page's DOMContentLoaded, the viewer against the smallest
// WebKitGTK window that loads a blank page from a custom scheme (startup-baseline.c).
// Run: dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/startup.mjs [runs]
// The viewer is read through WebDriver after the fact (the page records its own
// DOMContentLoaded time), so it runs with its automation server on: a small cost to it.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attachDriver, freePort, makeSandbox, runViewer, stopProcess, waitFor } from '../tests/desktop/host-harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const baselinePath = join(root, 'build', 'bench', 'startup-baseline');
const runs = Number(process.argv[2] ?? 5);

function buildBaseline() {
  mkdirSync(dirname(baselinePath), { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkitgtk-6.0', 'gtk4'], { encoding: 'utf8' })
    .trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', baselinePath, join(root, 'bench', 'startup-baseline.c'), ...flags]);
}

async function baselineOnce(sandbox) {
  const start = Date.now();
  const child = spawn(baselinePath, [], { env: sandbox.env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  await new Promise((done) => child.on('exit', done));
  return Number(out.trim()) - start;
}

async function viewerOnce(sandbox) {
  const inspectorPort = await freePort();
  const start = Date.now();
  const viewer = runViewer([], { env: sandbox.env, cwd: sandbox.work, inspectorPort });
  let driver;
  try {
    driver = await attachDriver(inspectorPort);
    const loaded = await waitFor(() => driver.run(`
      const [entry] = performance.getEntriesByType('navigation');
      return entry && entry.domContentLoadedEventStart > 0 && performance.timeOrigin + entry.domContentLoadedEventStart;`),
    { what: 'DOMContentLoaded' });
    return loaded - start;
  } finally {
    await driver?.close();
    await stopProcess(viewer);
    await viewer.exited;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!existsSync(baselinePath)) buildBaseline();
const times = { baseline: [], viewer: [] };
for (let i = 0; i < runs; i++) {
  // Fresh profiles each time, alternating, so neither side warms the other's caches more.
  for (const [name, once] of [['baseline', baselineOnce], ['viewer', viewerOnce]]) {
    const sandbox = makeSandbox();
    try {
      times[name].push(await once(sandbox));
    } finally {
      await sandbox.remove();
    }
  }
}
const [base, view] = [median(times.baseline), median(times.viewer)];
console.log(`exec → DOMContentLoaded, median of ${runs} (ms): baseline ${base.toFixed(0)}, viewer ${view.toFixed(0)}`);
console.log(`all runs: ${JSON.stringify(times, (k, v) => (typeof v === 'number' ? Math.round(v) : v))}`);
console.log(`ratio viewer / baseline: ${(view / base).toFixed(2)} (target ≤ 1.5)`);
