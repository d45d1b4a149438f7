/*
 * Reads picture facts from header bytes without decoding pixels, and turns them into an Image
 * stream. canonicalMP3ImageStream chooses PNG or JPEG, runs the matching parser on the head and
 * copies the facts only when that parser reports ok. The JPEG parser walks marker segments up to a
 * frame header, which readFrameHeader takes apart; the PNG parser reads fixed offsets in the first
 * chunk.
 */
#include "darodirar/analyser/embedded_image.h"

#include <array>

#include "base/strings.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace embeddedimage {

constexpr std::array<uint8_t, 8> kPNGSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// C4, C8 and CC lie inside the range but do not start a frame: they are the Huffman table, a
// reserved marker and the arithmetic coding conditioning.
bool isSOFMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

bool hasPNGSignature(std::span<const uint8_t> d) {
  return d.size() >= kPNGSignature.size() && std::equal(kPNGSignature.begin(), kPNGSignature.end(), d.begin());
}

// The caller must have checked that at + n stays within d; nothing is checked here.
uint32_t be(std::span<const uint8_t> d, size_t at, size_t n) {
  return static_cast<uint32_t>(bytes::internal::LoadBE(&d[at], n));
}

// The layout is depth in one byte, height and width in two each, the component count, then three
// bytes per component. With fewer than six bytes ok stays false.
void readFrameHeader(std::span<const uint8_t> p, jpegInfo* out) {
  if (p.size() < 6) return;
  out->bitDepth = p[0];
  out->height = static_cast<int>(be(p, 1, 2));
  out->width = static_cast<int>(be(p, 3, 2));
  const size_t n = p[5];
  struct factors {
    int h = 0;
    int v = 0;
    bool seen = false;
  };
  std::array<factors, 3> c{};
  // Three components need 3 * 3 + 6 = 15 bytes. A grey picture with n = 1 skips this, so it ends
  // ok with its size but no colour space.
  if (n >= 3 && p.size() >= 3 * n + 6) {
    for (size_t j = 0; j < n; ++j) {
      const uint8_t id = p[6 + 3 * j];
      if (id < 1 || id > 3) continue;
      // One byte holds both sampling factors: 0x22 gives h = 2 and v = 2.
      c[id - 1] = {p[7 + 3 * j] >> 4, p[7 + 3 * j] & 0x0F, true};
    }
  }
  bool all = true;
  for (const factors& f : c) all = all && f.seen && f.h != 0 && f.v != 0;
  if (all) {
    out->colorSpace = "YUV";
    const bool chroma_one = c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1;
    if (chroma_one && c[0].h == 2 && c[0].v == 2) out->chromaSubsampling = "4:2:0";
    if (chroma_one && c[0].h == 2 && c[0].v == 1) out->chromaSubsampling = "4:2:2";
    if (chroma_one && c[0].h == 1 && c[0].v == 1) out->chromaSubsampling = "4:4:4";
  }
  out->ok = true;
}

}  // namespace embeddedimage

jpegInfo parseJPEGInfo(std::span<const uint8_t> d) {
  jpegInfo out;
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return out;
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (d[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < d.size() && d[at] == 0xFF) ++at;
    if (at >= d.size()) return out;
    const uint8_t marker = d[at++];
    if (marker == 0xD9 || marker == 0xDA) return out;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > d.size()) return out;
    // The length counts its own two bytes, so a value under 2 is invalid and the payload starts at
    // at + 2. A segment cut off by the end of d ends the search.
    const uint32_t length = embeddedimage::be(d, at, 2);
    if (length < 2 || at + length > d.size()) return out;
    if (embeddedimage::isSOFMarker(marker)) {
      embeddedimage::readFrameHeader(d.subspan(at + 2, length - 2), &out);
      return out;
    }
    at += length;
  }
  return out;
}

pngInfo parsePNGInfo(std::span<const uint8_t> d) {
  pngInfo out;
  // 29 bytes are the signature (8), chunk length (4), chunk type (4) and the 13 bytes of IHDR
  // data.
  if (d.size() < 29 || !embeddedimage::hasPNGSignature(d)) return out;
  const uint32_t length = embeddedimage::be(d, 8, 4);
  // Widened to 64 bits so that a length near the 32-bit limit cannot wrap round and pass.
  if (length < 13 || uint64_t{length} + 16 > d.size() ||
      std::string_view(reinterpret_cast<const char*>(&d[12]), 4) != "IHDR") {
    return out;
  }
  out.width = static_cast<int>(embeddedimage::be(d, 16, 4));
  out.height = static_cast<int>(embeddedimage::be(d, 20, 4));
  out.bitDepth = d[24];
  const uint8_t colour = d[25];
  if (colour == 0 || colour == 4) out.colorSpace = "Y";
  if (colour == 2 || colour == 3 || colour == 6) out.colorSpace = "RGB";
  out.ok = true;
  return out;
}

mp3ImageStream canonicalMP3ImageStream(std::string_view mime, std::span<const uint8_t> head, int64_t size) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Image");
  mp3ImageStream out;
  out.mime = strings::ToLower(strings::TrimSpace(mime));
  auto positive = [](int v) { return v > 0 ? std::to_string(v) : std::string(); };
  b.Structured("StreamSize", std::to_string(size));
  // The signature counts as well as the MIME type, so a PNG labelled image/jpeg is still read as
  // PNG. When the head is too short for the parser, the format is named without dimensions.
  if (out.mime == "image/png" || embeddedimage::hasPNGSignature(head)) {
    b.Structured("Format", "PNG");
    b.Structured("Compression_Mode", "Lossless");
    b.Structured("Format_Compression", "Deflate");
    if (const pngInfo p = parsePNGInfo(head); p.ok) {
      b.Structured("Width", positive(p.width));
      b.Structured("Height", positive(p.height));
      b.Structured("BitDepth", positive(p.bitDepth));
      b.Structured("ColorSpace", p.colorSpace);
    }
  } else {
    b.Structured("Format", "JPEG");
    b.Structured("Compression_Mode", "Lossy");
    if (const jpegInfo j = parseJPEGInfo(head); j.ok) {
      b.Structured("Width", positive(j.width));
      b.Structured("Height", positive(j.height));
      b.Structured("BitDepth", positive(j.bitDepth));
      b.Structured("ColorSpace", j.colorSpace);
      b.Structured("ChromaSubsampling", j.chromaSubsampling);
    }
  }
  out.stream = b.Snapshot(true, true, false, false);
  return out;
}

}  // namespace pomex::darodirar::analyser
