// The side panel's actions on the open container: Accept & Sign (countersign, return to
// the sender, save and reopen) and Repair (rebuild, save, reopen, report).
import { S } from './state.js';
import { $, toast, saveBytes } from './shell.js';
import { errorText } from './util.js';
import { lib } from './loader.js';
import { openBytes } from './router.js';
import { withSuffix } from './names.js';
import { el } from './panel.js';

// A sender that never answers must not keep the button disabled for good.
const RETURN_TIMEOUT_MS = 60000;

/**
 * Posts the countersigned container to the reply address. True when the sender took it:
 * a 2xx answer whose JSON body (if any) does not say `ok: false`. Failing to reach the
 * sender is an outcome, not an error.
 */
export async function returnToSender(url, bytes) {
  try {
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes,
      signal: AbortSignal.timeout(RETURN_TIMEOUT_MS),
    });
    let answer = {};
    try {
      answer = await res.json();
    } catch {
      answer = {};
    }
    return res.status >= 200 && res.status <= 299 && answer?.ok !== false;
  } catch {
    return false;
  }
}

/** Countersigns the open container in the typed name, returns it, saves and reopens it. */
export async function acceptAndSign(m) {
  const input = $('signerName');
  const button = $('acceptBtn');
  const signer = input.value.trim();
  const { name, bytes: source } = S;
  if (signer.length < 2) {
    toast('Please type your full name first');
    input.focus();
    return;
  }
  button.disabled = true;
  button.textContent = 'Signing…';
  try {
    const { bytes } = await lib.zel.countersignZel(source, {
      signer, statement: 'I accept this document',
    });
    const outName = withSuffix(name, '-signed', '.zel');
    button.textContent = 'Returning to sender…';
    const returned = await returnToSender(m.replyTo.url, bytes);
    await saveBytes(outName, bytes);
    await openBytes(outName, bytes);
    toast(returned
      ? `✓ Signed and returned to ${m.replyTo.label || 'sender'}. Your copy is saved.`
      : 'Signed and saved. Could not reach the sender automatically — please email them your saved copy.');
  } catch (err) {
    toast(`Signing failed: ${errorText(err)}`);
    button.disabled = false;
    button.textContent = 'Accept & Sign';
  }
}

function showRepairReport(result) {
  const slot = $('repairSlot');
  if (!slot) return;
  const title = result.lost.length ? '⚠ Repaired with losses' : '✓ Fully repaired';
  slot.replaceChildren(el('div', { id: 'repairReport' },
    el('div', { className: 'reportTitle', textContent: title }),
    el('ul', {}, ...result.report.map((line) => el('li', { textContent: String(line) })))));
}

/** The Repair button: rebuild the open file, save the copy, open it and show the report. */
export async function repairFile() {
  const { name, bytes: source } = S;
  if (!source) return;
  const button = $('repairBtn');
  button.disabled = true;
  toast('Repairing…');
  try {
    const result = await lib.zel.repairZel(source);
    if (!result.bytes) {
      toast(`Repair failed: ${result.report.join('; ')}`);
      return;
    }
    const outName = withSuffix(name, '-repaired', '.pdf');
    await saveBytes(outName, result.bytes);
    await openBytes(outName, result.bytes);
    showRepairReport(result);
    const lost = result.lost.length;
    toast(lost ? `Repaired — ${lost} item(s) unrecoverable` : 'Fully repaired ✓');
  } catch (err) {
    toast(`Repair failed: ${errorText(err)}`);
  } finally {
    button.disabled = false;
  }
}
