// Text editing mode: what the text views hand over. The editor itself comes later; until
// then the Edit button stays hidden and only the state is kept.
import { S } from './state.js';

/** Marks the shown text as editable: the whole text and, when given, its format. */
export function markEditable(text, e) {
  S.editable = true;
  S.raw = text;
  if (e) S.ext = e;
}
