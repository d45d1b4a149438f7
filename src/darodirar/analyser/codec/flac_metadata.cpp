/*
 * Decodes FLAC metadata from byte spans, checking each length against the bytes left before
 * reading. The Matroska reader walks the metadata blocks, passes their bodies to the STREAMINFO
 * and Vorbis comment decoders, and lets the vendor text settle whether the layout is omitted. The
 * library text splitter and the channel table stand apart and keep no state.
 */
#include "darodirar/analyser/codec/flac_metadata.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/flac_layout.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace flacmeta {

constexpr uint8_t kBlockStreamInfo = 0;
constexpr uint8_t kBlockVorbisComment = 4;

// Vorbis comment lengths are little-endian, unlike the big-endian fields of FLAC's own blocks.
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(bytes::internal::LoadLE<4>(p)); }

}  // namespace flacmeta

flacStreamInfo parseFLACStreamInfoDetails(std::span<const uint8_t> b) {
  flacStreamInfo f;
  if (b.size() < kFLACStreamInfoBytes) return f;
  f.minBlockSize = static_cast<uint32_t>(b[0] << 8 | b[1]);
  f.maxBlockSize = static_cast<uint32_t>(b[2] << 8 | b[3]);
  // The rate has 20 bits: bytes 0x0A, 0xC4 and a high nibble of 4 make 0x0AC44, or 44100.
  f.sampleRate = static_cast<uint32_t>(b[10] << 12 | b[11] << 4 | b[12] >> 4);
  f.channels = static_cast<uint32_t>(((b[12] >> 1) & 7) + 1);
  // The depth is stored less one in five bits across two bytes, so 16-bit audio holds 15.
  f.bitsPerSample = static_cast<uint32_t>(((b[12] & 1) << 4 | b[13] >> 4) + 1);
  f.totalSamples =
      uint64_t{b[13] & 0x0Fu} << 32 | uint64_t{b[14]} << 24 | uint64_t{b[15]} << 16 | uint64_t{b[16]} << 8 | b[17];
  std::string md5;
  bool zero = true;
  for (size_t i = 18; i < kFLACStreamInfoBytes; ++i) {
    md5 += Sprintf("%02X", b[i]);
    zero = zero && b[i] == 0;
  }
  if (!zero) f.md5 = std::move(md5);
  f.ok = f.sampleRate != 0;
  return f;
}

flacVorbisComment parseFLACVorbisComment(std::span<const uint8_t> b) {
  using flacmeta::le32;
  flacVorbisComment out;
  if (b.size() < 8) return out;
  const uint32_t vendor_len = le32(b.data());
  // Subtracting from the size, at least 8 here, avoids the overflow that adding to a huge length
  // could cause.
  if (vendor_len > b.size() - 4) return out;
  out.vendor.assign(reinterpret_cast<const char*>(b.data()) + 4, vendor_len);
  size_t at = 4 + size_t{vendor_len};
  if (b.size() - at < 4) return out;
  const uint32_t count = le32(b.data() + at);
  at += 4;
  // The declared count is only an upper limit: the loop also stops when no length field fits, and
  // the entries read so far are kept.
  for (uint32_t i = 0; i < count && b.size() - at >= 4; ++i) {
    const uint32_t n = le32(b.data() + at);
    at += 4;
    if (n > b.size() - at) break;
    const std::string_view entry(reinterpret_cast<const char*>(b.data()) + at, n);
    at += n;
    const size_t eq = entry.find('=');
    // The position has already moved past the entry, so skipping a malformed one doesn't disturb
    // the next.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string key = strings::ToUpper(strings::TrimSpace(entry.substr(0, eq)));
    if (key.empty()) continue;
    out.tags.push_back({std::move(key), std::string(strings::TrimSpace(entry.substr(eq + 1)))});
  }
  return out;
}

matroskaFLACFacts parseMatroskaFLACPrivate(std::span<const uint8_t> data) {
  matroskaFLACFacts f;
  if (data.size() == kFLACStreamInfoBytes) {
    // Assigning through the base type fills the stream facts alone; vendor stays empty here, which
    // makes the layout count as omitted.
    static_cast<flacStreamInfo&>(f) = parseFLACStreamInfoDetails(data);
    if (!f.ok) return {};
    f.layoutOmitted = flacDerivedLayoutIsOmitted(f.vendor);
    return f;
  }
  if (data.size() < 8 || std::string_view(reinterpret_cast<const char*>(data.data()), 4) != "fLaC") return {};
  size_t p = 4;
  bool info = false;
  // p never passes the end of data, as each block's length is checked before p advances, so the
  // subtraction can't wrap.
  while (data.size() - p >= 4) {
    const uint8_t type = data[p] & 0x7F;
    const bool last = (data[p] & 0x80) != 0;
    const size_t len = static_cast<size_t>(data[p + 1] << 16 | data[p + 2] << 8 | data[p + 3]);
    p += 4;
    if (len > data.size() - p) return {};
    const auto body = data.subspan(p, len);
    if (type == flacmeta::kBlockStreamInfo) {
      const flacStreamInfo decoded = parseFLACStreamInfoDetails(body);
      if (!decoded.ok) return {};
      static_cast<flacStreamInfo&>(f) = decoded;
      info = true;
    } else if (type == flacmeta::kBlockVorbisComment) {
      flacVorbisComment c = parseFLACVorbisComment(body);
      if (!c.vendor.empty()) f.vendor = std::move(c.vendor);
    }
    p += len;
    if (last) {
      // Facts are returned only once a block marked last is reached and a STREAMINFO was decoded.
      // The layout is judged here because the vendor may come in any block before this point.
      if (!info) return {};
      f.layoutOmitted = flacDerivedLayoutIsOmitted(f.vendor);
      f.ok = true;
      return f;
    }
  }
  return {};
}

flacLibraryParts splitFLACEncodedLibrary(std::string_view vendor) {
  const std::vector<std::string> words = strings::Fields(vendor);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "libFLAC") continue;
    flacLibraryParts out{"libFLAC", i + 1 < words.size() ? words[i + 1] : std::string(), {}};
    for (size_t k = i + 1; k < words.size(); ++k) {
      const std::string& w = words[k];
      // The first word of exactly eight digits after "libFLAC" is taken as the date; "1.3.2" fails
      // the length test and is passed over.
      if (w.size() == 8 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        out.date = Sprintf("%s-%s-%s", w.substr(0, 4), w.substr(4, 2), w.substr(6, 2));
        break;
      }
    }
    return out;
  }
  return {};
}

flacChannelTexts flacChannelTable(uint64_t channels) {
  static constexpr std::array<flacChannelTexts, 8> kTable{{
      {"Front: C", "M"},
      {"Front: L R", "L R"},
      {"Front: L C R", "C L R"},
      {"", "L R Ls Rs"},
      {"Front: L C R, Side: L R", "C L R Ls Rs"},
      {"Front: L C R, Side: L R, LFE", "C L R Ls Rs LFE"},
      {"", "C L R Ls Rs Lb Rb"},
      {"", "C L R Ls Rs Lb Rb LFE"},
  }};
  // Rejecting 0 first keeps the index below from wrapping. Four, seven and eight channels have a
  // layout but an empty positions text.
  if (channels < 1 || channels > kTable.size()) return {};
  return kTable[channels - 1];
}

}  // namespace pomex::darodirar::analyser
