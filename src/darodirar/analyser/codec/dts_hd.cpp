/*
 * Reads DTS-HD bytes in several ways: it walks an extension substream header, hunts for lossless
 * headers that give a bit depth, scans for extension markers, and turns speaker masks into text.
 * Both header readers find candidates with dtsNextSync and take fields in stream order through
 * dtsBits, with a CRC deciding whether a candidate counts where that is asked for. The marker
 * scans keep their rolling word and window in the caller's dtsHDMarkers, so a stream's chunks must
 * be fed in order.
 */
#include "darodirar/analyser/codec/dts_hd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {
namespace {

// The same value as kDTSXLLSyncWord, as bytes for dtsNextSync; the rolling scans compare the word
// form, so the two must change together.
constexpr std::array<uint8_t, 4> kDTSXLLSync = {0x41, 0xA2, 0x95, 0x47};
constexpr uint32_t kDTSXLLSyncWord = 0x41A29547;
constexpr uint32_t kDTSXBRSyncWord = 0x655E315E;
// The extension sync words: LBR, X96, XLL, XXCH, XCh, XBR.
constexpr std::array<uint32_t, 6> kDTSExtensionSyncWords = {0x0A801921, 0x1D95F262, kDTSXLLSyncWord,
                                                            0x47004A03, 0x5A5A5A5A, kDTSXBRSyncWord};
constexpr uint32_t kDTSXMarker = 0x02000850;
// The IMAX marker's last four bits vary.
constexpr uint32_t kDTSIMAXMarker = 0xF14000D0;
// Drops the low four bits, so 0xF14000D0 through 0xF14000DF all match.
constexpr uint32_t kDTSIMAXMarkerMask = 0xFFFFFFF0;
// How many bytes after a lossless sync word a DTS:X marker may follow.
constexpr int64_t kDTSMarkerWindow = 509;
// Counted from the first byte of the sync word, not from its end.
constexpr size_t kDTSXLLWindow = 4100;
constexpr uint64_t kDTSXLLMinHeader = 4;
constexpr uint64_t kDTSXLLMaxHeader = 256;
constexpr std::array<std::string_view, 16> kDTSSpeakerLayoutNames = {
    "C",  "L R",   "Ls Rs", "LFE",     "Cs",   "Lh Rh",   "Lsr Rsr", "Ch",
    "Oh", "Lc Rc", "Lw Rw", "Lss Rss", "LFE2", "Lhs Rhs", "Chr",     "Lhr"};

// Entry i is what byte i leaves after eight single-bit steps, so that the CRC can later advance a
// whole byte per lookup.
constexpr std::array<uint16_t, 256> dtsMakeCRCTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kDTSCRCTable = dtsMakeCRCTable();

bool dtsMatch(std::span<const uint8_t> data, size_t at, const std::array<uint8_t, 4>& sync) {
  return at + sync.size() <= data.size() && std::equal(sync.begin(), sync.end(), data.begin() + at);
}

// A reader over the stream's bytes whose failed reads end the parse.
struct dtsBits {
  bytes::BitReader r;
  bool failed = false;
  // Failure sticks: after the first short read, later reads give 0 and move nothing, so a caller
  // can read a run of fields and test failed once at its end.
  uint64_t read(unsigned n) {
    if (failed) return 0;
    auto v = r.Read(n);
    if (!v) {
      failed = true;
      return 0;
    }
    return *v;
  }
  void skip(uint64_t n) {
    if (!failed && !r.Skip(n)) failed = true;
  }
};

}  // namespace

// The streams are read again on every packet, so candidates are found with memchr rather than
// byte by byte.
size_t dtsNextSync(std::span<const uint8_t> data, size_t from, const std::array<uint8_t, 4>& sync) {
  while (from + sync.size() <= data.size()) {
    // The length leaves out the last three bytes, where a whole sync word could not start; the
    // loop condition keeps it at 1 or more.
    const void* hit = std::memchr(data.data() + from, sync[0], data.size() - from - (sync.size() - 1));
    if (hit == nullptr) break;
    from = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
    if (dtsMatch(data, from, sync)) return from;
    ++from;
  }
  return data.size();
}

namespace internal {

// The window is only an open flag here and is not counted down. The word carries over between
// calls, so a marker split across two chunks is still found.
void scanDTSHDMarkersAfterAnyExtension(dtsHDMarkers& m, std::span<const uint8_t> data) {
  for (uint8_t byte : data) {
    m.markerWord = m.markerWord << 8 | byte;
    if (m.markerWindow > 0 && m.markerWord == kDTSXMarker) {
      m.dtsX = true;
      return;
    }
    if (std::find(kDTSExtensionSyncWords.begin(), kDTSExtensionSyncWords.end(), m.markerWord) !=
        kDTSExtensionSyncWords.end()) {
      m.markerWindow = 1;  // open to the end of the stream
      m.xll = m.xll || m.markerWord == kDTSXLLSyncWord;
      m.xbr = m.xbr || m.markerWord == kDTSXBRSyncWord;
    }
  }
}

void scanDTSHDMarkersNearLossless(dtsHDMarkers& m, std::span<const uint8_t> data) {
  for (uint8_t byte : data) {
    m.markerWord = m.markerWord << 8 | byte;
    if (m.markerWord == kDTSXLLSyncWord) {
      m.xll = true;
      m.markerWindow = kDTSMarkerWindow;
    } else if (m.markerWord == kDTSXBRSyncWord) {
      m.xbr = true;
    }
    if (m.markerWindow > 0) {
      if (m.markerWord == kDTSXMarker) m.dtsX = true;
      if ((m.markerWord & kDTSIMAXMarkerMask) == kDTSIMAXMarker) m.dtsX = m.imax = true;
      // The byte that completes the sync word uses up one count as well, so a marker's last byte
      // may lie up to 508 bytes after it.
      --m.markerWindow;
    }
  }
}

}  // namespace internal

uint16_t dtsCRCCCITTCompute(std::span<const uint8_t> data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : data) crc = static_cast<uint16_t>((crc << 8) ^ kDTSCRCTable[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

dtsHDExSSHeader readDTSHDExSSHeader(std::span<const uint8_t> data, const dtsHDExSSOptions& options) {
  for (size_t j = dtsNextSync(data, 0, kDTSExSSSync); j + 6 <= data.size();
       j = dtsNextSync(data, j + 1, kDTSExSSSync)) {
    dtsHDExSSHeader out;
    out.found = true;
    dtsBits b{bytes::BitReader(data, uint64_t{j + 4} * 8, uint64_t{data.size()} * 8)};
    b.skip(8);  // UserDefinedBits
    const uint64_t s = b.read(2);
    const uint64_t t = b.read(1);
    const uint64_t h = b.read(t == 0 ? 8 : 12);
    if (b.failed) return out;
    if (options.verify) {
      if (h < 4) return {};
      if (h + 1 <= 5 || j + h >= data.size()) continue;
      // The header runs h + 1 bytes from the sync word. With h = 19 it ends at j + 19, and the 15
      // bytes from j + 5 on include the stored CRC, which brings an intact header's result to 0.
      if (dtsCRCCCITTCompute(data.subspan(j + 5, h - 4)) != 0) continue;
    }

    const unsigned sizeBits = t == 0 ? 16 : 20;
    b.skip(sizeBits);
    out.staticFields = b.read(1) == 1;
    if (b.failed || (options.verify && !out.staticFields)) return options.verify ? dtsHDExSSHeader{} : out;
    uint64_t assets = 1;
    if (out.staticFields) {
      b.skip(2 + 3);
      if (b.read(1) == 1) b.skip(36);
      const uint64_t presentations = b.read(3) + 1;
      assets = b.read(3) + 1;
      std::array<uint64_t, 8> masks{};
      // Three bits plus one give at most 8 presentations, which is the size of masks.
      for (uint64_t p = 0; p < presentations; ++p) masks[p] = b.read(static_cast<unsigned>(s + 1));
      for (uint64_t p = 0; p < presentations; ++p) {
        // (s + 2) / 2 counts the even indexes from 0 to s: s = 2 has 0 and 2, so two 8-bit masks
        // are skipped.
        if (options.assetMaskPerEvenIndex || (masks[p] & 1)) b.skip(8 * ((s + 2) / 2));
      }
      if (b.read(1) == 1) {
        b.skip(2);
        const uint64_t k = b.read(2);
        const uint64_t configs = b.read(2) + 1;
        for (uint64_t c = 0; c < configs; ++c) b.skip(4 * k + 4);
      }
    }
    for (uint64_t a = 0; a < assets; ++a) b.skip(sizeBits);
    b.skip(9 + 3);
    // Without static fields the resolution, rate and channel count are absent, so the walk ends
    // with hasAsset still false.
    if (!out.staticFields) {
      out.complete = !b.failed;
      return out;
    }
    if (b.read(1) == 1) b.skip(4);
    if (b.read(1) == 1) b.skip(24);
    if (b.read(1) == 1) b.skip((b.read(10) + 1) * 8);
    const uint64_t resolution = b.read(5);
    const uint64_t rateCode = b.read(4);
    const uint64_t count = b.read(8);
    if (b.failed) return options.verify ? dtsHDExSSHeader{} : out;
    out.hasAsset = true;
    out.channels = static_cast<int>(count) + 1;
    out.bitDepth = static_cast<int>(resolution) + 1;
    // A 4-bit code cannot run past the table's 16 entries.
    out.sampleRate = kDTSExSSSampleRates[rateCode];
    if (b.read(1) == 1 && !b.failed) {
      if (out.channels > 2) b.skip(1);
      if (out.channels > 6) b.skip(1);
      if (b.read(1) == 1) {
        const uint64_t c = b.read(2);
        // c is at most 3, so the mask has at most 16 bits and fits speakerMask.
        const uint64_t mask = b.read(static_cast<unsigned>(4 * (c + 1)));
        if (!b.failed) {
          out.hasSpeakerMask = true;
          out.speakerMask = static_cast<uint16_t>(mask);
        }
      }
    }
    // Data that ends inside the speaker mask clears only this flag; the channels, depth and rate
    // already read still stand.
    out.complete = !b.failed;
    return out;
  }
  return {};
}

dtsHDExSSMeta parseDTSHDExSSMeta(std::span<const uint8_t> data) {
  // Empty options mean verify is on, so a header with a failing CRC never supplies these values.
  const dtsHDExSSHeader h = readDTSHDExSSHeader(data, {});
  if (!h.hasAsset) return {};
  dtsHDExSSMeta out;
  out.ok = true;
  out.channels = h.channels;
  out.bitDepth = h.bitDepth;
  out.sampleRate = h.sampleRate;
  if (h.hasSpeakerMask) out.speakerMask = h.speakerMask;
  return out;
}

dtsHDXLLBitDepthResult parseDTSHDXLLBitDepth(std::span<const uint8_t> data) {
  dtsHDXLLBitDepthResult out;
  const size_t len = data.size();
  for (size_t i = dtsNextSync(data, 0, kDTSXLLSync); i + 8 <= len; i = dtsNextSync(data, i + 1, kDTSXLLSync)) {
    const size_t stop = std::min(len, i + kDTSXLLWindow);
    // The header's place after the sync word is not computed but searched for: every byte offset
    // in the window is tried, and the size range and CRC weed out false starts.
    for (size_t p = i + 4; p + 2 <= stop; ++p) {
      // The top 10 bits of two bytes are the header size less one: 0x05 0x00 gives 20, so the CRC
      // covers 21 bytes.
      const uint64_t a = ((uint64_t{data[p]} << 8) | data[p + 1]) >> 6;
      if (a < kDTSXLLMinHeader || a > kDTSXLLMaxHeader || p + a + 1 > len) continue;
      if (dtsCRCCCITTCompute(data.subspan(p, a + 1)) != 0) continue;
      dtsBits b{bytes::BitReader(data, uint64_t{p} * 8, uint64_t{len} * 8)};
      if (b.read(10) != a) continue;
      const uint64_t n = b.read(4);
      b.skip(n + 1);
      const uint64_t resolution = b.read(5);
      if (b.failed) continue;
      const int depth = static_cast<int>(resolution) + 1;
      // Several headers may pass, and the deepest one wins; a resolution code of 23 gives 24 bits.
      if (!out.ok || depth > out.bitDepth) out.bitDepth = depth;
      out.ok = true;
    }
  }
  return out;
}

// Groups follow the report's order rather than bit order, with the LFE channels last: mask 0x000F
// gives "Front: L C R, Side: L R, LFE".
std::string dtsHDSpeakerActivityMask(uint16_t mask) {
  std::string out;
  auto has = [mask](int bit) { return (mask >> bit) & 1; };
  if (has(0) && has(1)) {
    out = "Front: L C R";
  } else {
    if (has(0)) out = "Front: C";
    if (has(1)) out += out.empty() ? "Front: L R" : ", Front: L R";
  }
  if (has(2)) out += ", Side: L R";
  if (has(4)) out += ", Back: C";
  // A pair and a centre on the same level read as one group when both are there.
  auto group = [&](int a, int b, std::string_view both, std::string_view aText, std::string_view bText) {
    if (has(a) && has(b)) {
      out += both;
      return;
    }
    if (has(a)) out += aText;
    if (has(b)) out += bText;
  };
  group(5, 7, ", High: L C R", ", High: L R", ", High: C");
  if (has(11)) out += ", Side: L R";
  if (has(6)) out += ", Back: L R";
  if (has(8)) out += ", TopCtrSrrd";
  if (has(9)) out += ", Ctr: L R";
  if (has(10)) out += ", Wide: L R";
  if (has(13)) out += ", HiSide: L R";
  group(14, 15, ", HiRear: L C R", ", HiRear: C", ", HiRear: L R");
  if (has(3)) out += ", LFE";
  if (has(12)) out += ", LFE2";
  return out;
}

std::string dtsHDSpeakerActivityMaskChannelLayout(uint16_t mask) {
  if (mask == 1) return "M";
  std::string out;
  for (size_t bit = 0; bit < kDTSSpeakerLayoutNames.size(); ++bit) {
    // Names come out in ascending bit order, so the table's order is the mask's bit order: 0x000F
    // gives "C L R Ls Rs LFE".
    if (!(mask & (1u << bit))) continue;
    if (!out.empty()) out += ' ';
    out += kDTSSpeakerLayoutNames[bit];
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
