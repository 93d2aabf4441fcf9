import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { zel, utf8, randomBytes } from './helpers.mjs';

const { stableStringify, b64encode, b64decode, sha256Hex } = zel;

test('canonical JSON follows RFC 8785', () => {
  const cases = [
    [{ b: 1, a: [undefined, 2], c: undefined }, '{"a":[null,2],"b":1}'],
    [{ a: 1, B: 2, é: 3, Z: 4, _: 5 }, '{"B":2,"Z":4,"_":5,"a":1,"é":3}'],
    [[1.0, 1e21, 0.000001, 1e-7, -0, NaN, Infinity], '[1,1e+21,0.000001,1e-7,0,null,null]'],
    [
      [123456789012345680000, 4.5, -1.5e-300, 9007199254740993],
      '[123456789012345680000,4.5,-1.5e-300,9007199254740992]',
    ],
    ['tab\there \u001f / é " \\ \b\f\n\r', '"tab\\there \\u001f / é \\" \\\\ \\b\\f\\n\\r"'],
    ['\ud800 lone, pair \ud83d\ude00', '"\\ud800 lone, pair \ud83d\ude00"'],
    [{}, '{}'],
    [[], '[]'],
    [undefined, 'null'],
    [
      { nested: { z: [true, false, null], a: { y: 1, x: 2 } } },
      '{"nested":{"a":{"x":2,"y":1},"z":[true,false,null]}}',
    ],
    // UTF-16 code-unit order: U+FB01 (BMP) sorts after the surrogate pair of U+1F600.
    [{ '\ufb01': 1, '\ud83d\ude00': 2 }, '{"\ud83d\ude00":2,"\ufb01":1}'],
  ];
  for (const [value, expected] of cases) assert.equal(stableStringify(value), expected);
});

test('canonical JSON of parsed input takes the last duplicate member and doubles', () => {
  const parsed = JSON.parse('{"a":1,"a":2,"big":12345678901234567890}');
  assert.equal(stableStringify(parsed), '{"a":2,"big":12345678901234567000}');
});

test('pretty and compact JSON keep insertion order', () => {
  const value = { z: 1, a: [], o: {}, list: [1, { k: 'v' }], n: -0 };
  assert.equal(
    zel.prettyJson(value),
    '{\n  "z": 1,\n  "a": [],\n  "o": {},\n  "list": [\n    1,\n    {\n      "k": "v"\n    }\n  ],\n  "n": 0\n}',
  );
  assert.equal(zel.compactJson(value), '{"z":1,"a":[],"o":{},"list":[1,{"k":"v"}],"n":0}');
});

test('base64 encodes standard padded text', () => {
  assert.equal(b64encode(new Uint8Array(4096)), 'A'.repeat(5462) + '==');
  for (let n = 0; n < 70; n++) {
    const bytes = randomBytes(n, n + 3);
    assert.equal(b64encode(bytes), Buffer.from(bytes).toString('base64'));
  }
  const big = randomBytes(200003, 9);
  assert.equal(b64encode(big), Buffer.from(big).toString('base64'));
  assert.equal(b64encode(big.buffer), Buffer.from(big).toString('base64'));
});

test('base64 decoding is forgiving about whitespace and padding only', () => {
  const ok = [
    ['QQ', [0x41]],
    ['QQ==', [0x41]],
    ['QUI=', [0x41, 0x42]],
    ['QUI', [0x41, 0x42]],
    [' Q U\nJD\tRA== ', [0x41, 0x42, 0x43, 0x44]],
    ['', []],
  ];
  for (const [input, bytes] of ok) assert.deepEqual([...b64decode(input)], bytes, input);
  for (const bad of ['Q', 'QQ=', 'QQ===', 'Q=Q=', 'QUJD-A==', 'QUJD_A==', 'QUJDé', 'QUJDRA=']) {
    assert.throws(() => b64decode(bad), undefined, bad);
  }
  const big = randomBytes(100001, 4);
  assert.deepEqual(b64decode(Buffer.from(big).toString('base64')), big);
});

test('sha256Hex gives lowercase hex equal to the platform hash', async () => {
  for (const bytes of [new Uint8Array(0), utf8('abc'), randomBytes(10000, 2)]) {
    assert.equal(await sha256Hex(bytes), createHash('sha256').update(bytes).digest('hex'));
  }
});

test('uuidv4 and nowIso have their fixed forms', () => {
  const ids = new Set();
  for (let i = 0; i < 20; i++) {
    const id = zel.uuidv4();
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    ids.add(id);
  }
  assert.equal(ids.size, 20);
  assert.match(zel.nowIso(), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
});

test('countersignature names match the whole name with a decimal number', () => {
  const matches = ['zel/signatures/countersign-1.json', 'zel/signatures/countersign-007.json'];
  const misses = [
    'zel/signatures/countersign-.json',
    'x/zel/signatures/countersign-1.json',
    'zel/signatures/countersign-1.json.bak',
    'zel/signatures/countersign-1a.json',
  ];
  for (const name of matches) assert.ok(zel.COUNTERSIGN_RE.test(name), name);
  for (const name of misses) assert.ok(!zel.COUNTERSIGN_RE.test(name), name);
});
