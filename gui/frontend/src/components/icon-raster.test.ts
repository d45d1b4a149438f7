import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { crc32, drawIcon, encodeICO, encodePNG, iconFiles, zlibCompress } from './icon-raster';

function readChunks(png: Uint8Array) {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const chunks: Array<{ type: string; data: Uint8Array; crcOk: boolean }> = [];
  let at = 8;
  while (at < png.length) {
    const len = view.getUint32(at);
    const typed = png.subarray(at + 4, at + 8 + len);
    const type = String.fromCharCode(...typed.subarray(0, 4));
    chunks.push({ type, data: typed.subarray(4), crcOk: view.getUint32(at + 8 + len) === crc32(typed) });
    at += 12 + len;
  }
  return chunks;
}

describe('zlibCompress', () => {
  it.each([
    ['empty', new Uint8Array(0)],
    ['short', Uint8Array.from([1, 2, 3])],
    ['runs', Uint8Array.from({ length: 5000 }, (_, i) => (i % 4 === 3 ? 255 : (i >> 9) & 0xff))],
    ['noise', Uint8Array.from({ length: 3000 }, (_, i) => (i * 2654435761) >>> 24)],
  ])('round-trips %s data through a real inflater', (_n, data) => {
    const z = zlibCompress(data, [4, 129]);
    expect(Array.from(inflateSync(z))).toEqual(Array.from(data));
  });

  it('compresses flat artwork well', () => {
    const flat = new Uint8Array(64 * 1024).fill(7);
    expect(zlibCompress(flat, [4]).length).toBeLessThan(1024);
  });
});

describe('encodePNG', () => {
  it('writes a valid RGBA PNG whose pixels come back', () => {
    const size = 32;
    const rgba = drawIcon(size);
    const png = encodePNG(rgba, size);
    expect(Array.from(png.subarray(0, 8))).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const chunks = readChunks(png);
    expect(chunks.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
    expect(chunks.every((c) => c.crcOk)).toBe(true);
    expect(Array.from(chunks[0].data)).toEqual([0, 0, 0, 32, 0, 0, 0, 32, 8, 6, 0, 0, 0]);
    const raw = inflateSync(chunks[1].data);
    expect(raw.length).toBe(size * (size * 4 + 1));
    const row = 16;
    expect(raw[row * (size * 4 + 1)]).toBe(0);
    expect(Array.from(raw.subarray(row * (size * 4 + 1) + 1, (row + 1) * (size * 4 + 1)))).toEqual(Array.from(rgba.subarray(row * size * 4, (row + 1) * size * 4)));
  });
});

describe('drawIcon', () => {
  it('is transparent outside, blue at the edge and white on the arrow', () => {
    const s = 64;
    const px = (x: number, y: number) => Array.from(drawIcon(s).subarray((y * s + x) * 4, (y * s + x) * 4 + 4));
    expect(px(0, 0)).toEqual([0, 0, 0, 0]);
    expect(px(6, 32)).toEqual([0x2f, 0x6f, 0xde, 255]);
    expect(px(32, 30)).toEqual([255, 255, 255, 255]);
    expect(px(32, 50)).toEqual([255, 255, 255, 255]);
  });
});

describe('icon files', () => {
  it('holds every file the manifest and the page name, the ICO pointing at its PNGs', () => {
    const files = iconFiles();
    expect(Object.keys(files).sort()).toEqual(['apple-touch-icon.png', 'favicon-16x16.png', 'favicon-32x32.png', 'favicon.ico', 'icon-192.png', 'icon-512.png']);
    const ico = files['favicon.ico'];
    const v = new DataView(ico.buffer, ico.byteOffset, ico.byteLength);
    expect([v.getUint16(0, true), v.getUint16(2, true), v.getUint16(4, true)]).toEqual([0, 1, 3]);
    const size = v.getUint32(6 + 8, true);
    const offset = v.getUint32(6 + 12, true);
    expect(Array.from(ico.subarray(offset, offset + size))).toEqual(Array.from(files['favicon-16x16.png']));
    expect(encodeICO([{ size: 256, png: new Uint8Array(1) }])[6]).toBe(0);
  });
});
