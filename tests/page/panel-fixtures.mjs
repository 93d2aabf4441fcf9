// Containers for the side panel tests, made with the container library in Node, and a
// loopback reply endpoint that answers the way a sender's server might.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { zel, replaceFiles } from '../zel/helpers.mjs';

export { zel, replaceFiles };

// A 1×1 PNG.
export const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');

export const issuerKeys = await zel.generateKeyPair();

/** The key fingerprint the panel shows: SHA-256 of the canonical EC JWK, 16 hex digits. */
export function fingerprintOf({ crv, kty, x, y }) {
  return createHash('sha256').update(JSON.stringify({ crv, kty, x, y })).digest('hex').slice(0, 16);
}

/**
 * A container; `signed` (default true) signs it as "Issuer Co", `replyTo` adds a reply
 * address, `full` adds data, payloads and media of every kind.
 */
export function makeContainer({ signed = true, replyTo, full = false, title = 'Quote 2291' } = {}) {
  const options = { type: 'org.example.quote', title, summaryLines: ['Quote for services'] };
  if (signed) options.sign = { privateKeyJwk: issuerKeys.privateKeyJwk, signer: 'Issuer Co' };
  if (replyTo) options.replyTo = replyTo;
  if (full) {
    Object.assign(options, {
      created: '2025-03-01T14:05:33.000Z',
      generator: { app: 'QuoteMaker', version: '3.1' },
      data: { total: 1250, currency: 'EUR' },
      payloads: [
        { name: 'quote.json', json: { lines: [{ item: 'Design', amount: 1250 }] } },
        { name: 'scan.bin', bytes: new Uint8Array([0, 159, 146, 150, 255]), mediaType: 'application/octet-stream' },
      ],
      media: [
        { name: 'logo.png', bytes: PNG, mediaType: 'image/png', caption: 'Company <b>logo</b>' },
        { name: 'intro.webm', bytes: new Uint8Array(64), mediaType: 'video/webm' },
        { name: 'note.ogg', bytes: new Uint8Array(64), mediaType: 'audio/ogg' },
        { name: 'terms.zip', bytes: new Uint8Array(2048), mediaType: 'application/zip' },
      ],
    });
  }
  return zel.createZel(options);
}

/**
 * A reply endpoint on loopback. Paths: /ok (200 {"ok":true}), /refuse (200 {"ok":false}),
 * /error (500), /plain (200, not JSON). Every POST is recorded with its type and body.
 */
export async function startReplyServer() {
  const received = [];
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Methods', 'POST, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      received.push({
        path: req.url, method: req.method, type: req.headers['content-type'],
        body: Buffer.concat(chunks),
      });
      const answers = {
        '/ok': [200, '{"ok":true}'], '/refuse': [200, '{"ok":false}'],
        '/error': [500, '{"error":"boom"}'], '/plain': [200, 'thanks'],
      };
      const [status, body] = answers[req.url] ?? [404, ''];
      res.writeHead(status, { 'Content-Type': 'application/json' }).end(body);
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return {
    url: (path) => `http://127.0.0.1:${port}${path}`,
    host: `127.0.0.1:${port}`,
    received,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

/** A loopback URL on which nothing listens. */
export async function closedPortUrl() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(() => ok()));
  return `http://127.0.0.1:${port}/ok`;
}
