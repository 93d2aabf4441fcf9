// Serving a 1 GB file: the viewer's resident memory while a client reads the whole file
// by byte ranges (as a media element does), then once more in a single whole-file answer.
// Run: dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/serve-memory.mjs
import { closeSync, openSync, ftruncateSync, readFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { makeSandbox, startViewer } from '../tests/desktop/host-harness.mjs';

const SIZE = 1024 ** 3;
const statusMb = (pid, field) =>
  Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const rssMb = (pid) => statusMb(pid, 'VmRSS');

async function drain(response) {
  let bytes = 0;
  for await (const chunk of response.body) bytes += chunk.length;
  return bytes;
}

const sandbox = makeSandbox();
let app;
try {
  // Sparse, with a few written bytes at the start and end.
  const file = join(sandbox.work, 'big.bin');
  const fd = openSync(file, 'w');
  ftruncateSync(fd, SIZE);
  writeSync(fd, 'start', 0);
  writeSync(fd, 'end', SIZE - 3);
  closeSync(fd);

  app = await startViewer(sandbox);
  const pid = app.viewer.pid;
  const url = await app.driver.run('return zelHost.convertFileSrc(args[0]);', file);
  const idle = rssMb(pid);
  const idleAnon = statusMb(pid, 'RssAnon');
  let peak = idle;
  const sampler = setInterval(() => { peak = Math.max(peak, rssMb(pid)); }, 20);

  let offset = 0;
  let requests = 0;
  const started = Date.now();
  while (offset < SIZE) {
    const response = await fetch(url, { headers: { Range: `bytes=${offset}-` } });
    if (response.status !== 206) throw new Error(`status ${response.status} at ${offset}`);
    offset += await drain(response);
    requests += 1;
  }
  const rangeSeconds = (Date.now() - started) / 1000;
  const rangePeak = peak;

  const whole = await fetch(url);
  const wholeBytes = await drain(whole);
  clearInterval(sampler);
  if (wholeBytes !== SIZE) throw new Error(`whole answer held ${wholeBytes} bytes`);

  console.log(`1 GiB by ranges: ${requests} answers in ${rangeSeconds.toFixed(1)} s`);
  console.log(`of which idle: ${idleAnon.toFixed(0)} MB anonymous, the rest mapped libraries; ` +
    `growth while serving: ${(peak - idle).toFixed(0)} MB`);
  console.log(`viewer resident memory (MB): idle ${idle.toFixed(0)}, peak while serving ranges ${rangePeak.toFixed(0)}, ` +
    `peak including one whole-file answer ${peak.toFixed(0)} (target < 100)`);
} finally {
  await app?.stop();
  await sandbox.remove();
}
