import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withSuffix } from '../../src/names.js';

test('suffix goes before a final extension of letters, digits or underscores', () => {
  const cases = [
    ['quote.pdf', '-signed', '.zel', 'quote-signed.pdf'],
    ['quote', '-signed', '.zel', 'quote-signed.zel'],
    ['minutes.rev-b', '-signed', '.zel', 'minutes.rev-b-signed.zel'],
    ['minutes.rev-b', '-repaired', '.pdf', 'minutes.rev-b-repaired.pdf'],
    ['archive.tar.gz', '-repaired', '.pdf', 'archive.tar-repaired.gz'],
    ['a.my_ext', '-signed', '.zel', 'a-signed.my_ext'],
    ['trailing.', '-signed', '.zel', 'trailing.-signed.zel'],
    ['résumé.pdf', '-signed', '.zel', 'résumé-signed.pdf'],
    ['notes.ñ', '-signed', '.zel', 'notes.ñ-signed.zel'],
  ];
  for (const [name, suffix, fallback, want] of cases) {
    assert.equal(withSuffix(name, suffix, fallback), want, name);
  }
});
