// Draws the product logo (src/vendor/zel-logo.png) and the application icons (src/icons/)
// in Chromium's canvas: the word "ZEL" in bold white on a brushed-silver rounded plate.
// Run: node tools/make-icons.mjs   (the PNGs are committed; rerun only to change the art)
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// name → [canvas size (w, h), plate width as a share of the canvas width, background]
const OUTPUTS = {
  'vendor/zel-logo.png': { w: 160, h: 96, plate: 1, bg: null },
  'icons/zel-180.png': { w: 180, h: 180, plate: 0.8, bg: '#0e0f14' },
  'icons/zel-192.png': { w: 192, h: 192, plate: 0.8, bg: '#0e0f14' },
  'icons/zel-512.png': { w: 512, h: 512, plate: 0.8, bg: '#0e0f14' },
  // Maskable icons may be cut to a circle of 80 % of their size: the plate's corners stay
  // inside it (a 5:3 plate 62 % wide has a diagonal of 72 %).
  'icons/zel-192-maskable.png': { w: 192, h: 192, plate: 0.62, bg: '#0e0f14' },
  'icons/zel-512-maskable.png': { w: 512, h: 512, plate: 0.62, bg: '#0e0f14' },
};

function draw({ w, h, plate, bg }) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const g = canvas.getContext('2d');
  if (bg) {
    g.fillStyle = bg;
    g.fillRect(0, 0, w, h);
  }
  // Plate: 5:3, centred; a small inset keeps the anti-aliased edge inside the logo.
  const pw = Math.round(w * plate) - (bg ? 0 : 2);
  const ph = Math.round((pw * 3) / 5);
  const x = (w - pw) / 2;
  const y = (h - ph) / 2;
  const r = ph * 0.2;
  const plateShape = () => {
    g.beginPath();
    g.roundRect(x, y, pw, ph, r);
  };

  if (bg) {
    g.save();
    g.shadowColor = 'rgba(0,0,0,.55)';
    g.shadowBlur = ph * 0.12;
    g.shadowOffsetY = ph * 0.04;
    plateShape();
    g.fillStyle = '#9aa1ad';
    g.fill();
    g.restore();
  }

  g.save();
  plateShape();
  g.clip();
  const base = g.createLinearGradient(0, y, 0, y + ph);
  base.addColorStop(0, '#eef0f4');
  base.addColorStop(0.45, '#c3c8d1');
  base.addColorStop(0.55, '#b2b8c3');
  base.addColorStop(1, '#dde1e8');
  g.fillStyle = base;
  g.fillRect(x, y, pw, ph);

  // Brushing: fine horizontal streaks of random light and shade (fixed seed: same art).
  let seed = 20251216;
  const rand = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296);
  const step = Math.max(0.5, ph / 160);
  for (let sy = y; sy < y + ph; sy += step) {
    const light = rand() < 0.5;
    const a = 0.03 + rand() * 0.09;
    g.fillStyle = light ? `rgba(255,255,255,${a})` : `rgba(60,66,80,${a})`;
    const sx = x + rand() * pw * 0.3;
    g.fillRect(sx, sy, pw * (0.5 + rand() * 0.7), step);
  }
  // A soft diagonal sheen.
  const sheen = g.createLinearGradient(x, y, x + pw, y + ph);
  sheen.addColorStop(0.2, 'rgba(255,255,255,0)');
  sheen.addColorStop(0.42, 'rgba(255,255,255,.35)');
  sheen.addColorStop(0.6, 'rgba(255,255,255,0)');
  g.fillStyle = sheen;
  g.fillRect(x, y, pw, ph);
  g.restore();

  // Rim.
  plateShape();
  g.lineWidth = Math.max(1, ph / 64);
  g.strokeStyle = 'rgba(255,255,255,.7)';
  g.stroke();

  // The word: bold white, lifted off the silver by a dark shadow and a thin outline.
  const size = ph * 0.56;
  g.font = `800 ${size}px "DejaVu Sans", "Liberation Sans", sans-serif`;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.letterSpacing = `${size * 0.04}px`;
  const tx = w / 2;
  const ty = y + ph * 0.53;
  g.save();
  g.shadowColor = 'rgba(22,26,38,.65)';
  g.shadowBlur = ph * 0.08;
  g.shadowOffsetY = ph * 0.03;
  g.fillStyle = '#ffffff';
  g.fillText('ZEL', tx, ty);
  g.restore();
  g.lineWidth = Math.max(0.8, ph / 90);
  g.strokeStyle = 'rgba(40,46,60,.45)';
  g.strokeText('ZEL', tx, ty);
  g.fillStyle = '#ffffff';
  g.fillText('ZEL', tx, ty);
  return canvas.toDataURL('image/png');
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  for (const [name, art] of Object.entries(OUTPUTS)) {
    const url = await page.evaluate(draw, art);
    const file = join(root, 'src', name);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
    console.log(`${name} ${art.w}x${art.h}`);
  }
} finally {
  await browser.close();
}
