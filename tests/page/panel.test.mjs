// The container side panel in Chromium: what it shows, when Accept & Sign is offered,
// the acceptance round trip to a real loopback endpoint, and the repair flow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chooseFile, bridgeCalls, useWebApp } from './helpers.mjs';
import {
  zel, replaceFiles, makeContainer, startReplyServer, closedPortUrl, fingerprintOf, issuerKeys,
} from './panel-fixtures.mjs';

const web = useWebApp();
let reply;
before(async () => {
  reply = await startReplyServer();
});
after(async () => {
  await reply?.close();
});

const desktopApp = () => web.open({ desktop: {} });

/** Opens bytes and waits until the panel's checks have finished. */
async function openContainer(page, name, bytes) {
  await chooseFile(page, name, bytes);
  await page.waitForFunction((n) => document.getElementById('filename').textContent === n
    && document.querySelector('#sidebar.visible #integrityLine .badge')
    && !document.getElementById('sidebar').hasAttribute('aria-busy'), name);
}

/** What the panel and the header show. */
function panelState(page) {
  return page.evaluate(() => {
    const text = (sel) => document.querySelector(sel)?.textContent ?? null;
    const kindOf = (b) => b.className.replace('badge', '').trim();
    return {
      header: [...document.querySelectorAll('#badges .badge')].map((b) => `${kindOf(b)}:${b.textContent}`),
      order: [...document.getElementById('sidebar').children].map((c) => c.id || c.className),
      sig: text('#sigLine'),
      integrity: text('#integrityLine'),
      accept: !!document.getElementById('acceptBox'),
      acceptTitle: text('.acceptTitle'),
      acceptDest: text('.acceptDest'),
      countersigns: [...document.querySelectorAll('.csBlock')].map((b) => b.textContent),
      repair: !document.getElementById('repairBtn').hidden,
    };
  });
}

test('a full container: card, data, payloads and media in order, header badges, key print', async () => {
  const bytes = await makeContainer({
    full: true, replyTo: { url: reply.url('/ok'), label: 'Acme <Sales>' },
    title: '<img src=x onerror="window.pwned=1">Quote',
  });
  const { page, context } = await desktopApp();
  try {
    await openContainer(page, 'quote.pdf', bytes);
    const state = await panelState(page);
    assert.deepEqual(state.header, ['type:ZEL 1.2', 'ok:signed · Issuer Co', 'ok:verified']);
    assert.deepEqual(state.order, [
      'zelCard', 'repairSlot', 'acceptBox', 'zelSection', 'zelBlock', // Data
      'zelSection', 'zelBlock', 'zelBlock', // payloads
      'zelSection', 'mediaBlock', 'mediaBlock', 'mediaBlock', 'mediaBlock', // media
    ]);
    assert.deepEqual(await page.$$eval('.zelSection', (s) => s.map((x) => x.textContent)),
      ['Data', 'Structured payloads', 'Media']);
    assert.equal(state.sig, `signed · Issuer Co key ${fingerprintOf(issuerKeys.publicKeyJwk)}`);
    assert.equal(state.integrity, 'verified');
    assert.equal(state.acceptTitle, 'Acme <Sales> requests your signature');
    assert.equal(state.acceptDest, `Returns to ${reply.host}`);
    // The pages were sized for the room the panel leaves them.
    assert.ok(await page.$eval('.pageWrap', (w) => w.getBoundingClientRect().right
      <= document.getElementById('content').getBoundingClientRect().right));

    const card = await page.$eval('.zelCard', (c) => ({
      title: c.querySelector('h3').textContent,
      markup: c.querySelector('h3').children.length,
      facts: [...c.querySelectorAll('.facts > *')].map((x) => x.textContent),
    }));
    assert.equal(card.title, '<img src=x onerror="window.pwned=1">Quote');
    assert.equal(card.markup, 0, 'the title is text, not markup');
    assert.deepEqual(card.facts.slice(2, 6), ['Created', '2025-03-01 14:05', 'App', 'QuoteMaker 3.1']);
    assert.equal(await page.evaluate(() => window.pwned), undefined);

    const blocks = await page.$$eval('.zelBlock', (bs) => bs.map((b) => ({
      open: b.open, summary: b.querySelector('summary').textContent, body: b.querySelector('pre').textContent,
    })));
    assert.deepEqual(blocks[0], { open: true, summary: 'inline data', body: '{\n  "total": 1250,\n  "currency": "EUR"\n}' });
    assert.equal(blocks[1].summary, 'quote.json · 77 B');
    assert.equal(blocks[1].open, false);
    assert.match(blocks[1].body, /^{\n {2}"lines": \[/);
    assert.deepEqual([blocks[2].summary, blocks[2].body], ['scan.bin · 5 B', '(binary payload)']);

    const media = await page.$$eval('.mediaBlock', (ms) => ms.map((m) => ({
      tag: m.firstElementChild.tagName, text: m.firstElementChild.textContent,
      src: m.firstElementChild.getAttribute('src') ?? '', caption: m.querySelector('.caption')?.textContent,
      save: !!m.querySelector('.saveRow button'),
    })));
    assert.deepEqual(media.map((m) => m.tag), ['IMG', 'VIDEO', 'AUDIO', 'SPAN']);
    assert.ok(media.slice(0, 3).every((m) => m.src.startsWith('blob:')));
    assert.equal(media[0].caption, 'Company <b>logo</b>');
    assert.equal(media[3].text, 'terms.zip · 2.0 KB');
    assert.ok(media.every((m) => m.save));

    // Save buttons save the file under the last part of its name, binary payloads included.
    await page.locator('.zelBlock').nth(2).locator('summary').click();
    await page.locator('.zelBlock').nth(2).locator('.saveRow button').click();
    await page.locator('.mediaBlock').nth(3).locator('.saveRow button').click();
    const saved = (await bridgeCalls(page)).filter((c) => c.command === 'save_file').map((c) => c.args.name);
    assert.deepEqual(saved, ['scan.bin', 'terms.zip']);

    // Reopening releases the media's object URLs.
    await openContainer(page, 'again.pdf', bytes);
    const stale = await page.evaluate((src) => fetch(src).then(() => 'alive', () => 'released'), media[0].src);
    assert.equal(stale, 'released');
  } finally {
    await context.close();
  }
});

test('Accept & Sign is offered only for a valid, intact, unaccepted container with a web reply address', async () => {
  const signedWithReply = await makeContainer({ replyTo: { url: reply.url('/ok'), label: 'Acme' } });
  const manifestOf = async (b) => (await zel.readZel(b)).manifest;
  const m = await manifestOf(signedWithReply);
  const witnessed = (await zel.countersignZel(signedWithReply, { signer: 'Wendy Witness', role: 'witness' })).bytes;
  const accepted = (await zel.countersignZel(witnessed, { signer: 'Alice Accord', statement: 'I accept this document' })).bytes;
  const forged = await (async () => {
    const once = (await zel.countersignZel(signedWithReply, { signer: 'Mallory' })).bytes;
    const entry = JSON.parse(new TextDecoder().decode((await zel.readZel(once)).files.get('zel/signatures/countersign-1.json')));
    entry.role = 'approver';
    return replaceFiles(once, { 'zel/signatures/countersign-1.json': JSON.stringify(entry, null, 2) });
  })();
  const retitled = JSON.stringify({ ...m, title: 'Changed' }, null, 2);

  const cases = [
    ['offered', signedWithReply, { accept: true, header: ['type:ZEL 1.2', 'ok:signed · Issuer Co', 'ok:verified'] }],
    ['no reply address', await makeContainer(), { accept: false }],
    ['reply address without url', await makeContainer({ replyTo: { label: 'Acme' } }), { accept: false }],
    ['reply address not on the web', await makeContainer({ replyTo: { url: 'javascript:alert(1)' } }), { accept: false }],
    ['unsigned', await makeContainer({ signed: false, replyTo: { url: reply.url('/ok') } }),
      { accept: false, sig: 'not signed', header: ['type:ZEL 1.2', 'ok:verified'] }],
    ['payload altered', await replaceFiles(await makeContainer({ full: true, replyTo: { url: reply.url('/ok') } }),
      { 'zel/data/quote.json': '{"lines":[]}' }),
    { accept: false, repair: true, integrity: 'size mismatch for zel/data/quote.json: 12 != 77',
      header: ['type:ZEL 1.2', 'ok:signed · Issuer Co', 'bad:integrity failed'] }],
    ['signature broken', await replaceFiles(signedWithReply, {
      'zel/manifest.json': retitled, 'zel/manifest-backup.json': retitled,
    }), { accept: false, sig: 'signature INVALID', header: ['type:ZEL 1.2', 'bad:signature invalid'] }],
    ['witnessed only', witnessed, { accept: true, countersigns: [/^witnessed Wendy Witness key [0-9a-f]{16}\d{4}-/] }],
    ['accepted', accepted, {
      accept: false,
      header: ['type:ZEL 1.2', 'ok:signed · Issuer Co', 'ok:verified', 'ok:accepted · Alice Accord'],
      countersigns: [/^witnessed Wendy/, /^accepted & signed Alice Accord key [0-9a-f]{16}I accept this document · \d{4}-\d\d-\d\d \d\d:\d\d$/],
    }],
    ['forged acceptance', forged, {
      accept: true, countersigns: [/^INVALID signature · Mallorysignature invalid$/],
    }],
  ];
  const { page, context } = await desktopApp();
  try {
    for (const [label, bytes, want] of cases) {
      await openContainer(page, `${label}.pdf`, bytes);
      const state = await panelState(page);
      assert.equal(state.accept, want.accept, `${label}: Accept & Sign`);
      if (want.header) assert.deepEqual(state.header, want.header, `${label}: header`);
      if (want.sig) assert.equal(state.sig, want.sig, `${label}: signature line`);
      if (want.integrity) assert.equal(state.integrity, want.integrity, `${label}: integrity line`);
      assert.equal(state.repair, want.repair ?? false, `${label}: Repair button`);
      if (want.countersigns) {
        assert.equal(state.countersigns.length, want.countersigns.length, label);
        want.countersigns.forEach((re, k) => assert.match(state.countersigns[k], re, label));
        const heads = await page.$$eval('#sidebar > *', (els) => els.map((e) => e.id || e.textContent));
        const at = heads.indexOf('Acceptance signatures');
        assert.equal(heads[at - 1], want.accept ? 'acceptBox' : 'repairSlot', label);
      }
    }
  } finally {
    await context.close();
  }
});

test('Accept & Sign: countersigns, posts to the sender, saves, reopens and reports', async () => {
  const dead = await closedPortUrl();
  const cases = [
    ['/ok', '✓ Signed and returned to Acme. Your copy is saved.'],
    ['/refuse', 'Signed and saved. Could not reach the sender automatically — please email them your saved copy.'],
    ['/error', 'Signed and saved. Could not reach the sender automatically — please email them your saved copy.'],
    ['/plain', '✓ Signed and returned to Acme. Your copy is saved.'],
    [dead, 'Signed and saved. Could not reach the sender automatically — please email them your saved copy.'],
  ];
  const { page, context } = await desktopApp();
  try {
    for (const [target, toast] of cases) {
      const url = target.startsWith('/') ? reply.url(target) : target;
      const bytes = await makeContainer({ replyTo: { url, label: 'Acme' } });
      await openContainer(page, 'quote.pdf', bytes);
      const before = reply.received.length;
      await page.fill('#signerName', '  Dana Client  ');
      await page.$eval('#toast', (t) => { t.textContent = ''; }); // the last case's toast
      await page.click('#acceptBtn');
      // The signed copy is open and checked, and the toast is the one for this answer.
      await page.waitForFunction((t) => document.getElementById('toast').textContent === t
        && document.getElementById('filename').textContent === 'quote-signed.pdf'
        && !document.getElementById('sidebar').hasAttribute('aria-busy'), toast);

      if (target !== dead) {
        const posted = reply.received.slice(before);
        assert.equal(posted.length, 1, target);
        assert.equal(posted[0].method, 'POST');
        assert.equal(posted[0].type, 'application/octet-stream');
        const chain = await zel.verifyZelSignatures(new Uint8Array(posted[0].body));
        assert.deepEqual(chain.countersignatures.map((c) => [c.signer, c.role, c.statement, c.valid]),
          [['Dana Client', 'acceptor', 'I accept this document', true]]);
      }
      const calls = (await bridgeCalls(page)).filter((c) => c.command === 'save_file');
      assert.equal(calls.at(-1).args.name, 'quote-signed.pdf');
      const state = await panelState(page);
      assert.equal(await page.textContent('#filename'), 'quote-signed.pdf');
      assert.equal(state.accept, false, 'the accepted copy no longer offers Accept & Sign');
      assert.equal(state.header.at(-1), 'ok:accepted · Dana Client');
    }
  } finally {
    await context.close();
  }
});

test('Accept & Sign refuses a short name, names the output by the extension rule, recovers from failure', async () => {
  const { page, context } = await desktopApp();
  try {
    const bytes = await makeContainer({ replyTo: { url: reply.url('/ok'), label: 'Acme' } });
    await openContainer(page, 'minutes.rev-b', bytes);
    const before = reply.received.length;
    await page.fill('#signerName', ' D ');
    await page.click('#acceptBtn');
    assert.equal(await page.textContent('#toast'), 'Please type your full name first');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'signerName');
    assert.equal(reply.received.length, before);

    // A failing countersignature: the error is shown and the button is usable again.
    await page.evaluate(async () => {
      const { lib } = await import('./loader.js');
      window.realZel = lib.zel;
      lib.zel = { ...lib.zel, countersignZel: async () => { throw new Error('key store locked'); } };
    });
    await page.fill('#signerName', 'Dana Client');
    await page.click('#acceptBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Signing failed: key store locked');
    assert.deepEqual(await page.$eval('#acceptBtn', (b) => [b.disabled, b.textContent]), [false, 'Accept & Sign']);
    assert.equal(reply.received.length, before);

    await page.evaluate(async () => {
      const { lib } = await import('./loader.js');
      lib.zel = window.realZel;
    });
    await page.click('#acceptBtn');
    await page.waitForFunction(() => document.getElementById('filename').textContent === 'minutes.rev-b-signed.zel');
    const calls = (await bridgeCalls(page)).filter((c) => c.command === 'save_file');
    assert.deepEqual(calls.map((c) => c.args.name), ['minutes.rev-b-signed.zel']);
  } finally {
    await context.close();
  }
});

test('Repair: a container with a lost medium is rebuilt with losses; a plain damaged PDF fails', async () => {
  const intact = await makeContainer({ full: true });
  const damaged = await replaceFiles(intact, { 'zel/media/terms.zip': null });
  const { page, context } = await desktopApp();
  try {
    await openContainer(page, 'minutes.rev-b', damaged);
    let state = await panelState(page);
    assert.equal(state.integrity, 'missing embedded file: zel/media/terms.zip');
    assert.equal(state.repair, true);
    assert.ok(await page.isVisible('.mediaBlock .badge.bad >> text=missing: zel/media/terms.zip'));

    await page.click('#repairBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Repaired'));
    assert.equal(await page.textContent('#toast'), 'Repaired — 1 item(s) unrecoverable');
    assert.equal(await page.textContent('#filename'), 'minutes.rev-b-repaired.pdf');
    const saved = (await bridgeCalls(page)).filter((c) => c.command === 'save_file').map((c) => c.args.name);
    assert.deepEqual(saved, ['minutes.rev-b-repaired.pdf']);
    const report = await page.$eval('#repairSlot #repairReport', (r) => ({
      title: r.querySelector('.reportTitle').textContent,
      lines: [...r.querySelectorAll('li')].map((li) => li.textContent),
    }));
    assert.equal(report.title, '⚠ Repaired with losses');
    assert.ok(report.lines.includes('zel/media/terms.zip: UNRECOVERABLE'), report.lines.join('\n'));
    state = await panelState(page);
    assert.equal(state.repair, true, 'the rebuilt container still fails its check');
    assert.equal(await page.$eval('#repairBtn', (b) => b.disabled), false);

    await chooseFile(page, 'broken.pdf', '%PDF-1.4\nnothing to see\n%%EOF');
    await page.waitForSelector('.damagedTitle');
    await page.click('#repairBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Repair failed: '));
    assert.match(await page.textContent('#toast'), /FATAL: no manifest recoverable$/);
    assert.equal((await bridgeCalls(page)).filter((c) => c.command === 'save_file').length, 1);
    assert.equal(await page.$eval('#repairBtn', (b) => b.disabled), false);
  } finally {
    await context.close();
  }
});

test('a fully recoverable container repairs to a clean copy', async () => {
  const intact = await makeContainer({ full: true, replyTo: { url: reply.url('/ok') } });
  const damaged = await replaceFiles(intact, { 'zel/data/quote.json': '{"tampered":true}' });
  const { page, context } = await desktopApp();
  try {
    await openContainer(page, 'quote.pdf', damaged);
    await page.click('#repairBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Fully repaired ✓');
    await page.waitForFunction(() => !document.getElementById('sidebar').hasAttribute('aria-busy'));
    const state = await panelState(page);
    assert.equal(await page.textContent('#repairReport .reportTitle'), '✓ Fully repaired');
    assert.equal(state.integrity, 'verified');
    assert.equal(state.repair, false);
    assert.equal(state.accept, true, 'the signature survives repair');
  } finally {
    await context.close();
  }
});

test('containers are recognised with the catalog stored plainly or in object streams', async () => {
  const { PDFDocument } = await import('pdf-lib');
  const packed = await makeContainer({ title: 'Packed' });
  const plain = await (await PDFDocument.load(packed)).save({ useObjectStreams: false });
  assert.notEqual(Buffer.from(plain).indexOf('EmbeddedFiles'), -1);
  assert.equal(Buffer.from(packed).indexOf('EmbeddedFiles'), -1, 'the tree hides in an object stream');
  const withAttachment = await PDFDocument.create();
  withAttachment.addPage();
  await withAttachment.attach(new TextEncoder().encode('hello'), 'notes.txt', { mimeType: 'text/plain' });
  const notContainer = await withAttachment.save();

  const { page, context } = await desktopApp();
  try {
    for (const [name, bytes] of [['packed.pdf', packed], ['plain.pdf', plain]]) {
      await openContainer(page, name, bytes);
      const state = await panelState(page);
      assert.deepEqual(state.header, ['type:ZEL 1.2', 'ok:signed · Issuer Co', 'ok:verified'], name);
      assert.ok(await page.isVisible('.pageWrap[data-page="1"]'), name);
    }
    await chooseFile(page, 'attached.pdf', notContainer);
    await page.waitForSelector('.pageWrap[data-page="1"] canvas.page');
    assert.equal(await page.isVisible('#sidebar'), false);
    assert.deepEqual(await page.$$eval('#badges .badge', (b) => b.length), 0);
  } finally {
    await context.close();
  }
});
