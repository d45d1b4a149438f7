// Draws the app icon (the same shapes as public/icon.svg) into PNG and ICO files at build time,
// so that no binary image has to live in the repository.

type Point = readonly [number, number];

// Geometry in the SVG's 64×64 view box.
const VIEW = 64;
const BACKGROUND = { x: 2, y: 2, w: 60, h: 60, r: 14 };
const ARROW: Point[] = [[32, 11], [49, 30], [38, 30], [38, 42], [26, 42], [26, 30], [15, 30]];
const BAR = { x: 14, y: 47, w: 36, h: 6, r: 3 };
const BLUE = [0x2f, 0x6f, 0xde] as const;
const WHITE = [0xff, 0xff, 0xff] as const;
const SUPERSAMPLE = 4;

function inRoundedRect(px: number, py: number, b: { x: number; y: number; w: number; h: number; r: number }): boolean {
  if (px < b.x || py < b.y || px > b.x + b.w || py > b.y + b.h) return false;
  const cx = Math.min(Math.max(px, b.x + b.r), b.x + b.w - b.r);
  const cy = Math.min(Math.max(py, b.y + b.r), b.y + b.h - b.r);
  return (px - cx) ** 2 + (py - cy) ** 2 <= b.r * b.r;
}

function inPolygon(px: number, py: number, poly: Point[]): boolean {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** The icon as straight (not premultiplied) RGBA rows, size × size pixels. */
export function drawIcon(size: number): Uint8Array {
  const out = new Uint8Array(size * size * 4);
  const n = SUPERSAMPLE * SUPERSAMPLE;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < SUPERSAMPLE; sy++) {
        for (let sx = 0; sx < SUPERSAMPLE; sx++) {
          const px = ((x + (sx + 0.5) / SUPERSAMPLE) * VIEW) / size;
          const py = ((y + (sy + 0.5) / SUPERSAMPLE) * VIEW) / size;
          let c: readonly number[] | null = null;
          if (inPolygon(px, py, ARROW) || inRoundedRect(px, py, BAR)) c = WHITE;
          else if (inRoundedRect(px, py, BACKGROUND)) c = BLUE;
          if (!c) continue;
          r += c[0];
          g += c[1];
          b += c[2];
          a += 1;
        }
      }
      const o = (y * size + x) * 4;
      if (a > 0) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
        out[o + 3] = Math.round((255 * a) / n);
      }
    }
  }
  return out;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(data: Uint8Array, crc = 0): number {
  let c = ~crc >>> 0;
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function adler32(data: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (let i = 0; i < data.length; i++) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

class BitWriter {
  private bytes: number[] = [];
  private cur = 0;
  private n = 0;
  /** Writes the low `count` bits of value, least significant first. */
  bits(value: number, count: number) {
    for (let i = 0; i < count; i++) {
      this.cur |= ((value >>> i) & 1) << this.n;
      if (++this.n === 8) {
        this.bytes.push(this.cur);
        this.cur = 0;
        this.n = 0;
      }
    }
  }
  /** Writes a Huffman code, which deflate stores most significant bit first. */
  code(value: number, count: number) {
    for (let i = count - 1; i >= 0; i--) this.bits((value >>> i) & 1, 1);
  }
  finish(): Uint8Array {
    if (this.n > 0) this.bytes.push(this.cur);
    return Uint8Array.from(this.bytes);
  }
}

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const MAX_MATCH = 258;
const MIN_MATCH = 3;
const MAX_DISTANCE = 32768;

function writeLitLen(w: BitWriter, sym: number) {
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xc0 + sym - 280, 8);
}

function lastIndexAtMost(table: number[], v: number): number {
  let i = table.length - 1;
  while (table[i] > v) i--;
  return i;
}

/**
 * A zlib stream of one fixed-Huffman deflate block. Matches are looked for only at the given
 * distances (the previous pixel and the row above), which suits flat artwork.
 */
export function zlibCompress(data: Uint8Array, distances: number[]): Uint8Array {
  const w = new BitWriter();
  w.bits(1, 1); // final block
  w.bits(1, 2); // fixed Huffman codes
  const dists = distances.filter((d) => d >= 1 && d <= MAX_DISTANCE);
  let i = 0;
  while (i < data.length) {
    let bestLen = 0;
    let bestDist = 0;
    for (const d of dists) {
      if (i < d) continue;
      let len = 0;
      while (len < MAX_MATCH && i + len < data.length && data[i + len] === data[i + len - d]) len++;
      if (len > bestLen) {
        bestLen = len;
        bestDist = d;
      }
    }
    if (bestLen >= MIN_MATCH) {
      const li = lastIndexAtMost(LENGTH_BASE, bestLen);
      writeLitLen(w, 257 + li);
      w.bits(bestLen - LENGTH_BASE[li], LENGTH_EXTRA[li]);
      const di = lastIndexAtMost(DIST_BASE, bestDist);
      w.code(di, 5);
      w.bits(bestDist - DIST_BASE[di], DIST_EXTRA[di]);
      i += bestLen;
    } else {
      writeLitLen(w, data[i]);
      i++;
    }
  }
  writeLitLen(w, 256);
  const body = w.finish();
  const out = new Uint8Array(body.length + 6);
  out[0] = 0x78;
  out[1] = 0x01;
  out.set(body, 2);
  const sum = adler32(data);
  out[out.length - 4] = sum >>> 24;
  out[out.length - 3] = (sum >>> 16) & 0xff;
  out[out.length - 2] = (sum >>> 8) & 0xff;
  out[out.length - 1] = sum & 0xff;
  return out;
}

function u32(v: number): number[] {
  return [v >>> 24, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const typed = new Uint8Array(4 + data.length);
  for (let i = 0; i < 4; i++) typed[i] = type.charCodeAt(i);
  typed.set(data, 4);
  return concat([Uint8Array.from(u32(data.length)), typed, Uint8Array.from(u32(crc32(typed)))]);
}

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** An 8-bit RGBA PNG of size × size pixels. */
export function encodePNG(rgba: Uint8Array, size: number): Uint8Array {
  const stride = size * 4 + 1;
  const raw = new Uint8Array(stride * size);
  for (let y = 0; y < size; y++) raw.set(rgba.subarray(y * size * 4, (y + 1) * size * 4), y * stride + 1); // filter byte 0
  const ihdr = Uint8Array.from([...u32(size), ...u32(size), 8, 6, 0, 0, 0]);
  return concat([
    Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlibCompress(raw, [4, stride])),
    chunk('IEND', new Uint8Array(0)),
  ]);
}

/** An ICO file holding one PNG image per size. */
export function encodeICO(images: Array<{ size: number; png: Uint8Array }>): Uint8Array {
  const header = [0, 0, 1, 0, images.length & 0xff, images.length >> 8];
  const le32 = (v: number) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, v >>> 24];
  let offset = 6 + 16 * images.length;
  const entries: number[] = [];
  for (const im of images) {
    const dim = im.size >= 256 ? 0 : im.size;
    entries.push(dim, dim, 0, 0, 1, 0, 32, 0, ...le32(im.png.length), ...le32(offset));
    offset += im.png.length;
  }
  return concat([Uint8Array.from([...header, ...entries]), ...images.map((im) => im.png)]);
}

/** Every raster icon the page and the manifest refer to, by file name. */
export function iconFiles(): Record<string, Uint8Array> {
  const png = (size: number) => encodePNG(drawIcon(size), size);
  const files: Record<string, Uint8Array> = {
    'favicon-16x16.png': png(16),
    'favicon-32x32.png': png(32),
    'apple-touch-icon.png': png(180),
    'icon-192.png': png(192),
    'icon-512.png': png(512),
  };
  files['favicon.ico'] = encodeICO([
    { size: 16, png: files['favicon-16x16.png'] },
    { size: 32, png: files['favicon-32x32.png'] },
    { size: 48, png: png(48) },
  ]);
  return files;
}
