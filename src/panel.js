// Container side panel: what the data layer holds, whether its signatures and file hashes
// hold, and the Accept & Sign offer. Every file-derived text enters the page as text.
import { S } from './state.js';
import { $, show, setBadge, saveBytes, docBlobUrl, openToken, isCurrent } from './shell.js';
import { fmtBytes, decodeText } from './util.js';
import { lib } from './loader.js';
import { acceptAndSign, repairFile } from './zelactions.js';

/** A DOM element with properties (className, textContent, id, …) and children. */
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'attrs') for (const [a, v] of Object.entries(value)) node.setAttribute(a, v);
    else node[key] = value;
  }
  node.append(...children.filter((c) => c != null && c !== false));
  return node;
}

/** A status pill inside the panel, built like the header's. */
export function badgeEl(kind, text) {
  return el('span', { className: `badge ${kind}` }, el('span', { className: 'dot' }), String(text));
}

const lastPart = (name) => String(name ?? '').split('/').pop();
const shortTime = (iso) => String(iso ?? '').replace('T', ' ').slice(0, 16);
const sectionHead = (text) => el('div', { className: 'zelSection' }, text);

const fileOf = (zel, name) => zel.files.get(name);

function saveRow(name, bytes) {
  const button = el('button', { type: 'button', textContent: 'Save' });
  button.addEventListener('click', () => {
    if (bytes) saveBytes(lastPart(name), bytes);
  });
  return el('div', { className: 'saveRow' }, button);
}

/** The sender's host when the reply address is an http(s) URL; null otherwise. */
export function replyHost(replyTo) {
  const url = replyTo?.url;
  if (typeof url !== 'string' || !url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.host : null;
  } catch {
    return null;
  }
}

/**
 * A short, checkable name for a signing key: the first 16 hex digits of the SHA-256 of its
 * canonical JWK (the EC members crv, kty, x, y). Null when the key is not such an object.
 */
export async function keyFingerprint(jwk) {
  if (!jwk || typeof jwk !== 'object' || typeof jwk.x !== 'string' || typeof jwk.y !== 'string') {
    return null;
  }
  const canonical = lib.zel.stableStringify({ crv: jwk.crv, kty: jwk.kty, x: jwk.x, y: jwk.y });
  return (await lib.zel.sha256Hex(lib.zel.utf8(canonical))).slice(0, 16);
}

function keyTag(fingerprint) {
  if (!fingerprint) return null;
  return el('span', {
    className: 'keyPrint', textContent: `key ${fingerprint}`,
    title: 'SHA-256 fingerprint of the signing public key',
  });
}

/** Makes the header's Repair button visible. */
export function showRepairButton() {
  show('repairBtn', true);
}

/** Fills the side panel for S.zel: contents first, then the checks as they finish. */
export async function renderZelPanel() {
  const zel = S.zel;
  const m = zel.manifest;
  const token = openToken();
  const side = $('sidebar');
  side.classList.add('visible');
  setBadge('type', `ZEL ${m.zel ?? ''}`);

  const sigLine = el('span', { id: 'sigLine', textContent: 'checking…' });
  const integrityLine = el('span', { id: 'integrityLine', textContent: 'checking…' });
  const facts = el('div', { className: 'facts' },
    el('span', { className: 'label', textContent: 'ID' }),
    el('span', { className: 'idValue', textContent: String(m.id ?? '') }),
    el('span', { className: 'label', textContent: 'Created' }),
    el('span', { textContent: shortTime(m.created) }));
  if ('generator' in m) {
    const g = m.generator ?? {};
    facts.append(el('span', { className: 'label', textContent: 'App' }),
      el('span', { textContent: `${g.app ?? ''} ${g.version ?? ''}` }));
  }
  facts.append(el('span', { className: 'label', textContent: 'Signature' }), sigLine,
    el('span', { className: 'label', textContent: 'Integrity' }), integrityLine);
  const card = el('div', { className: 'zelCard' },
    el('h3', { textContent: m.title ? String(m.title) : 'ZEL Document' }),
    badgeEl('type', m.type ?? ''),
    facts);
  const repairSlot = el('div', { id: 'repairSlot' });
  side.replaceChildren(card, repairSlot);
  side.setAttribute('aria-busy', 'true'); // until the checks below have finished

  if ('data' in m) {
    side.append(sectionHead('Data'), el('details', { className: 'zelBlock', open: true },
      el('summary', { textContent: 'inline data' }),
      el('pre', { textContent: JSON.stringify(m.data, null, 2) })));
  }
  if (Array.isArray(m.payloads) && m.payloads.length) {
    side.append(sectionHead('Structured payloads'), ...m.payloads.map((p) => payloadBlock(zel, p)));
  }
  if (Array.isArray(m.media) && m.media.length) {
    side.append(sectionHead('Media'), ...m.media.map((e) => mediaBlock(zel, e)));
  }

  await showChecks(zel, m, { sigLine, integrityLine, repairSlot }, () => isCurrent(token));
}

function payloadBlock(zel, entry) {
  const bytes = fileOf(zel, entry?.name);
  let body = '(missing)';
  if (bytes) {
    try {
      body = JSON.stringify(JSON.parse(decodeText(bytes)), null, 2);
    } catch {
      body = '(binary payload)';
    }
  }
  const summary = el('summary', {}, lastPart(entry?.name),
    el('span', { className: 'dim', textContent: ` · ${fmtBytes(entry?.size ?? 0)}` }));
  return el('details', { className: 'zelBlock' }, summary, el('pre', { textContent: body }),
    saveRow(entry?.name, bytes));
}

function mediaBlock(zel, entry) {
  const name = entry?.name;
  const bytes = fileOf(zel, name);
  const block = el('div', { className: 'mediaBlock' });
  if (!bytes) {
    block.append(badgeEl('bad', `missing: ${name}`));
  } else {
    const type = String(entry.mediaType ?? '');
    if (type.startsWith('image/')) {
      block.append(el('img', { src: docBlobUrl(bytes, type), alt: lastPart(name) }));
    } else if (type.startsWith('video/')) {
      block.append(el('video', { src: docBlobUrl(bytes, type), controls: true }));
    } else if (type.startsWith('audio/')) {
      block.append(el('audio', { src: docBlobUrl(bytes, type), controls: true }));
    } else {
      block.append(badgeEl('type', `${lastPart(name)} · ${fmtBytes(bytes.length)}`));
    }
  }
  if (entry?.caption) block.append(el('div', { className: 'caption', textContent: String(entry.caption) }));
  if (bytes) block.append(saveRow(name, bytes));
  return block;
}

/** The countersignature files' parsed entries, in chain order (for their public keys). */
function countersignEntries(zel) {
  return lib.zel.countersignFiles(zel.files).map(({ name }) => {
    try {
      return JSON.parse(decodeText(fileOf(zel, name)));
    } catch {
      return null;
    }
  });
}

async function showChecks(zel, m, { sigLine, integrityLine, repairSlot }, live) {
  const chain = await lib.zel.verifyZelSignatures(zel);
  if (!live()) return;
  const issuer = chain.issuer;
  if (!issuer.signed) {
    sigLine.replaceChildren(badgeEl('warn', 'not signed'));
  } else if (issuer.validSignature) {
    const text = issuer.signer ? `signed · ${issuer.signer}` : 'signed';
    sigLine.replaceChildren(badgeEl('ok', text));
    const tag = keyTag(await keyFingerprint(issuer.publicKeyJwk));
    if (!live()) return;
    if (tag) sigLine.append(' ', tag);
    setBadge('ok', text);
  } else {
    sigLine.replaceChildren(badgeEl('bad', 'signature INVALID'));
    setBadge('bad', 'signature invalid');
  }

  const integrity = await zel.verify();
  if (!live()) return;
  if (integrity.ok) {
    integrityLine.replaceChildren(badgeEl('ok', 'verified'));
    if (!issuer.signed || issuer.validSignature) setBadge('ok', 'verified');
  } else {
    integrityLine.replaceChildren(badgeEl('bad', integrity.problems.join('; ')));
    setBadge('bad', 'integrity failed');
    showRepairButton();
  }

  const results = chain.countersignatures ?? [];
  const acceptance = results.find((r) => r.valid && r.role !== 'witness');
  const blocks = [];
  if (results.length) {
    const entries = countersignEntries(zel);
    const prints = await Promise.all(results.map((r, k) => (r.valid
      ? keyFingerprint(entries[k]?.publicKeyJwk) : null)));
    if (!live()) return;
    blocks.push(sectionHead('Acceptance signatures'),
      ...results.map((r, k) => countersignBlock(r, prints[k])));
  }
  if (acceptance) setBadge('ok', `accepted · ${acceptance.signer ?? ''}`);

  const offer = m.replyTo && replyHost(m.replyTo) && issuer.signed && issuer.validSignature
    && integrity.ok && !acceptance;
  repairSlot.after(...(offer ? [acceptBox(m)] : []), ...blocks);
  $('sidebar').removeAttribute('aria-busy');
}

function countersignBlock(result, fingerprint) {
  if (result.valid) {
    const label = result.role === 'witness' ? 'witnessed' : 'accepted & signed';
    const statement = result.statement ? `${result.statement} · ` : '';
    return el('div', { className: 'csBlock' },
      el('div', { className: 'csHead' }, badgeEl('ok', label), ' ',
        el('b', { className: 'csSigner', textContent: String(result.signer ?? '') }), ' ',
        keyTag(fingerprint)),
      el('div', { className: 'caption', textContent: statement + shortTime(result.signedAt) }));
  }
  const who = result.signer ? ` · ${result.signer}` : '';
  return el('div', { className: 'csBlock' },
    el('div', { className: 'csHead' }, badgeEl('bad', `INVALID signature${who}`)),
    el('div', { className: 'caption', textContent: (result.reasons ?? []).join('; ') }));
}

const PADLOCK = '<svg viewBox="0 0 24 24" width="15" height="15" aria-hidden="true">'
  + '<rect x="5" y="11" width="14" height="10" rx="2" fill="currentColor"/>'
  + '<path d="M8 11V7a4 4 0 0 1 8 0v4" fill="none" stroke="currentColor" stroke-width="2"/></svg>';

function acceptBox(m) {
  const sender = m.replyTo.label ? String(m.replyTo.label) : 'The sender';
  const title = el('div', { className: 'acceptTitle' });
  title.innerHTML = PADLOCK; // fixed markup, no file-derived text
  title.append(el('span', { textContent: `${sender} requests your signature` }));
  const input = el('input', {
    id: 'signerName', type: 'text', autocomplete: 'name', placeholder: 'Type your full name',
  });
  const button = el('button', { id: 'acceptBtn', type: 'button', textContent: 'Accept & Sign' });
  button.addEventListener('click', () => acceptAndSign(m));
  return el('div', { id: 'acceptBox' }, el('div', { className: 'acceptInner' },
    title,
    el('div', { className: 'acceptDest', textContent: `Returns to ${replyHost(m.replyTo)}` }),
    el('div', { className: 'acceptSub', textContent: 'Cryptographically signed · verified end-to-end' }),
    input,
    button,
    el('div', {
      className: 'acceptNote',
      textContent: 'This signs the document exactly as issued and returns it to the sender '
        + 'automatically. A copy is saved for you. Any later change to the document is detectable.',
    })));
}

/** Wires the header's Repair button (once, at start-up). */
export function wireRepair() {
  $('repairBtn').addEventListener('click', () => repairFile());
}
