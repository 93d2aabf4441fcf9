import test from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync, inflateSync, constants } from 'node:zlib';
import { zel, utf8, randomBytes } from './helpers.mjs';

const json = utf8(
  JSON.stringify(
    Array.from({ length: 3000 }, (_, i) => ({ i, name: `item ${i}`, v: Math.sin(i) })),
  ),
);
const samples = {
  empty: new Uint8Array(0),
  one: new Uint8Array([7]),
  random: randomBytes(70000, 31),
  json,
  zeros: new Uint8Array(300000),
  short: json.subarray(0, 300),
};

test('inflate decodes every block type zlib writes', async () => {
  const strategies = [
    constants.Z_DEFAULT_STRATEGY,
    constants.Z_FIXED,
    constants.Z_HUFFMAN_ONLY,
    constants.Z_RLE,
  ];
  for (const [label, data] of Object.entries(samples)) {
    for (const level of [0, 1, 6, 9]) {
      for (const strategy of strategies) {
        const out = await zel.inflate(deflateSync(data, { level, strategy }));
        assert.deepEqual(out, data, `${label} level ${level} strategy ${strategy}`);
      }
    }
  }
  // A wrong size hint changes nothing.
  for (const hint of [1, 10, 1e9])
    assert.deepEqual(await zel.inflate(deflateSync(json), undefined, hint), json);
});

test('inflate fails where zlib fails and agrees where it succeeds', async () => {
  const packed = deflateSync(json.subarray(0, 20000));
  let x = 12345;
  const next = (n) => {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    return x % n;
  };
  for (let round = 0; round < 600; round++) {
    const input = Buffer.from(packed);
    const kind = round % 3;
    if (kind === 0) input[next(input.length)] ^= 1 << next(8);
    if (kind === 2) input.fill(0, next(input.length), next(input.length));
    const data = kind === 1 ? input.subarray(0, next(input.length)) : input;
    let expected;
    try {
      expected = new Uint8Array(inflateSync(data));
    } catch {
      expected = undefined;
    }
    if (expected) assert.deepEqual(await zel.inflate(data), expected, `round ${round}`);
    else await assert.rejects(zel.inflate(data), `round ${round}`);
  }
  for (const bad of [utf8(''), utf8('x'), utf8('not zlib at all'), new Uint8Array([0x78, 0x9c])]) {
    await assert.rejects(zel.inflate(bad));
  }
});
