import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  baseName, chooseView, cutText, decodeText, esc, ext, fmtBytes, looksText, mediaKind, mime,
  reformatJson, TEXT_LIMIT,
} from '../../src/util.js';

const bytes = (s) => new TextEncoder().encode(s);

test('fmtBytes switches unit only above 1024 and 1048576', () => {
  for (const [n, want] of [
    [0, '0 B'], [1023, '1023 B'], [1024, '1024 B'], [1025, '1.0 KB'], [1536, '1.5 KB'],
    [1048576, '1024.0 KB'], [1048577, '1.0 MB'], [5 * 1048576, '5.0 MB'],
  ]) assert.equal(fmtBytes(n), want, `fmtBytes(${n})`);
});

test('ext and baseName take the last segment', () => {
  for (const [name, want] of [
    ['Report.PDF', 'pdf'], ['archive.tar.gz', 'gz'], ['Makefile', 'makefile'],
    ['ends-with-dot.', ''], ['.env', 'env'], ['', ''],
  ]) assert.equal(ext(name), want, `ext(${JSON.stringify(name)})`);
  for (const [path, want] of [
    ['C:\\Users\\me\\a b.txt', 'a b.txt'], ['/home/me/x.pdf', 'x.pdf'],
    ['C:/mixed\\dir/f.txt', 'f.txt'], ['dir\\sub/ü.md', 'ü.md'], ['plain', 'plain'],
  ]) assert.equal(baseName(path), want, `baseName(${path})`);
});

test('esc replaces & < > and the double quote, leaves the single quote', () => {
  assert.equal(esc('<img src="x" onerror=\'y\'>&amp;'),
    '&lt;img src=&quot;x&quot; onerror=\'y\'&gt;&amp;amp;');
  assert.equal(esc(42), '42');
});

test('mime knows its table and nothing else', () => {
  for (const [e, want] of [
    ['jpeg', 'image/jpeg'], ['svg', 'image/svg+xml'], ['mov', 'video/quicktime'],
    ['m4a', 'audio/mp4'], ['mp3', 'audio/mpeg'], ['bmp', 'application/octet-stream'],
    ['mkv', 'application/octet-stream'], ['aac', 'application/octet-stream'],
    ['constructor', 'application/octet-stream'],
  ]) assert.equal(mime(e), want, `mime(${e})`);
});

test('looksText looks only at the first 1000 bytes', () => {
  const withZeroAt = (i, len) => { const b = new Uint8Array(len).fill(65); b[i] = 0; return b; };
  for (const [label, b, want] of [
    ['empty', new Uint8Array(0), false],
    ['one byte', bytes('a'), true],
    ['zero first', withZeroAt(0, 10), false],
    ['zero at 999', withZeroAt(999, 2000), false],
    ['zero at 1000', withZeroAt(1000, 2000), true],
    ['UTF-8 high bytes', bytes('žluťoučký kůň'), true],
  ]) assert.equal(looksText(b), want, label);
});

test('decodeText drops a byte-order mark and replaces malformed sequences', () => {
  assert.equal(decodeText(new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0x69])), 'hi');
  assert.equal(decodeText(new Uint8Array([0x61, 0xff, 0x62])), 'a\ufffdb');
});

test('reformatJson pretty-prints valid JSON in the engine member order', () => {
  for (const [input, want] of [
    ['{"b":1,"10":2,"2":3,"01":4,"-1":5}',
      '{\n  "2": 3,\n  "10": 2,\n  "b": 1,\n  "01": 4,\n  "-1": 5\n}'],
    ['{"a":1,"b":2,"a":3}', '{\n  "a": 3,\n  "b": 2\n}'],
    ['[1.0, 1e2, 0.1, 12345678901234567890]',
      '[\n  1,\n  100,\n  0.1,\n  12345678901234567000\n]'],
    ['"just a string"', '"just a string"'],
    ['{"a": 1,}', '{"a": 1,}'],
    ['not json', 'not json'],
  ]) assert.equal(reformatJson(input), want, input);
});

test('cutText keeps up to the limit and marks a longer text as truncated', () => {
  const exact = 'x'.repeat(TEXT_LIMIT);
  assert.equal(cutText(exact), exact);
  const longer = cutText(exact + 'y');
  assert.equal(longer.length, TEXT_LIMIT + '\n… (truncated)'.length);
  assert.ok(longer.endsWith('x\n… (truncated)'));
});

test('chooseView: content test first, then the extension lists in order, then text', () => {
  const pdf = bytes('%PDF-1.7\n');
  const bin = new Uint8Array([1, 0, 2, 3]);
  for (const [name, b, want] of [
    ['report.txt', pdf, 'pdf'],
    ['photo.png', pdf, 'pdf'],
    ['scan.pdf', bytes('%PDF'), 'text'],
    ['lower.pdf', bytes('%pdf-1.4'), 'text'],
    ['Photo.JPG', bin, 'image'],
    ['clip.mkv', bin, 'video'],
    ['song.flac', bin, 'audio'],
    ['img.heif', bin, 'heic'],
    ['fax.tif', bin, 'tiff'],
    ['mail.eml', bytes('From: a'), 'eml'],
    ['mail.msg', bin, 'msg'],
    ['notes.md', bytes('# hi'), 'markdown'],
    ['letter.rtf', bytes('{\\rtf1}'), 'rtf'],
    ['bundle.zip', bin, 'zip'],
    ['doc.docx', bin, 'docx'],
    ['book.xlsm', bin, 'sheet'],
    ['deck.pptx', bin, 'pptx'],
    ['old.doc', bin, 'legacy'],
    ['old.ppt', bin, 'legacy'],
    ['page.html', bytes('<h1>x</h1>'), 'text'],
    ['data.csv', bytes('a,b'), 'text'],
    ['data.json', bin, 'text'],
    ['Makefile', bytes('all:\n\tcc x.c'), 'text'],
    ['Makefile', bin, 'info'],
    ['empty.bin', new Uint8Array(0), 'info'],
    ['blob.bin', bin, 'info'],
  ]) assert.equal(chooseView(name, b), want, name);
});

test('mediaKind names the element for media extensions only', () => {
  for (const [e, want] of [
    ['png', 'image'], ['avif', 'image'], ['m4v', 'video'], ['aac', 'audio'], ['pdf', null],
    ['heic', null],
  ]) assert.equal(mediaKind(e), want, e);
});
