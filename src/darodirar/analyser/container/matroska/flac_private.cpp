/*
 * Decodes FLAC stream facts from a track's private data and picks the name, version and date out
 * of a vendor text. The data is either a bare STREAMINFO or a marker followed by a chain of
 * metadata blocks, and both forms go through the same field reader. The vendor text found in the
 * chain also decides whether the layout is omitted. The vendor split is a separate step that works
 * on text alone.
 */
#include "darodirar/analyser/container/matroska/flac_private.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/flac/flac_layout.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kStreamInfoBytes = 34;
constexpr uint8_t kBlockStreamInfo = 0;
constexpr uint8_t kBlockVorbisComment = 4;

bool readStreamInfo(std::span<const uint8_t> b, matroskaFLACFacts* f) {
  if (b.size() < kStreamInfoBytes) return false;
  f->minBlockSize = static_cast<uint32_t>(b[0] << 8 | b[1]);
  f->maxBlockSize = static_cast<uint32_t>(b[2] << 8 | b[3]);
  // 20 bits over three bytes: 0B B8 and a high nibble of 0 give 45056 + 2944 = 48000.
  f->sampleRate = static_cast<uint32_t>(b[10] << 12 | b[11] << 4 | b[12] >> 4);
  f->channels = static_cast<uint32_t>(((b[12] >> 1) & 7) + 1);
  // Stored minus one, its top bit in the previous byte: 0 and 15 give 16 bits.
  f->bitsPerSample = static_cast<uint32_t>(((b[12] & 1) << 4 | b[13] >> 4) + 1);
  f->totalSamples = uint64_t{b[13] & 0x0Fu} << 32 | uint64_t{b[14]} << 24 | uint64_t{b[15]} << 16 |
                    uint64_t{b[16]} << 8 | b[17];
  std::string md5;
  bool zero = true;
  for (size_t i = 18; i < kStreamInfoBytes; ++i) {
    md5 += Sprintf("%02X", b[i]);
    zero = zero && b[i] == 0;
  }
  // An all-zero MD5 means the encoder did not compute one, so it is reported as empty.
  f->md5 = zero ? std::string() : md5;
  return true;
}

}  // namespace

matroskaFLACFacts matroskaParseFLACPrivate(std::span<const uint8_t> data) {
  matroskaFLACFacts f;
  if (data.size() == kStreamInfoBytes) {
    f.ok = readStreamInfo(data, &f);
    return f;
  }
  if (data.size() < 4 || std::string_view(reinterpret_cast<const char*>(data.data()), 4) != "fLaC") return {};
  size_t p = 4;
  bool info = false;
  bool last = false;
  // p never passes the end, because each length is checked before it is added, so the subtraction
  // cannot wrap.
  while (!last && data.size() - p >= 4) {
    const uint8_t type = data[p] & 0x7F;
    last = (data[p] & 0x80) != 0;
    const size_t len = static_cast<size_t>(data[p + 1] << 16 | data[p + 2] << 8 | data[p + 3]);
    p += 4;
    if (len > data.size() - p) return {};
    const auto body = data.subspan(p, len);
    // The call comes first so it always runs; a later block that is too short does not undo an
    // earlier success.
    if (type == kBlockStreamInfo) info = readStreamInfo(body, &f) || info;
    if (type == kBlockVorbisComment && body.size() >= 4) {
      // Little-endian, unlike the big-endian block lengths above.
      const size_t n = static_cast<size_t>(body[0] | body[1] << 8 | body[2] << 16 | uint32_t{body[3]} << 24);
      if (n <= body.size() - 4) f.vendor.assign(reinterpret_cast<const char*>(body.data()) + 4, n);
    }
    p += len;
  }
  if (!info || !last) return {};
  f.layoutOmitted = flacDerivedLayoutIsOmitted(f.vendor);
  f.ok = true;
  return f;
}

flacLibraryParts splitFLACEncodedLibrary(std::string_view vendor) {
  const std::vector<std::string> words = strings::Fields(vendor);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "libFLAC") continue;
    flacLibraryParts out{"libFLAC", i + 1 < words.size() ? words[i + 1] : std::string(), {}};
    // Starts at the version word, so eight digits right after the name fill both version and date.
    for (size_t k = i + 1; k < words.size(); ++k) {
      const std::string& w = words[k];
      if (w.size() == 8 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        out.date = Sprintf("%s-%s-%s", w.substr(0, 4), w.substr(4, 2), w.substr(6, 2));
        break;
      }
    }
    return out;
  }
  return {};
}

}  // namespace pomex::darodirar::analyser
