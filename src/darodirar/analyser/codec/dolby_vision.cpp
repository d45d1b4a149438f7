/*
 * Finds a Dolby Vision configuration record in raw container bytes, decodes its bit fields and
 * writes them as one HDR format text. parseDolbyVisionConfigFromPrivate runs the whole path:
 * findDolbyVisionConfig narrows the data to the record, parseDolbyVisionConfig reads it, and
 * formatDolbyVisionHDR joins the parts. The spans returned by the finders point into the caller's
 * buffer, which must outlive them. A failure at any step ends as an empty text.
 */
#include "darodirar/analyser/codec/dolby_vision.h"

#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/bit_reader.h"

namespace pomex::darodirar::analyser {

namespace {

// Four bytes of big-endian size, then four of type.
constexpr size_t kDolbyVisionBoxHeader = 8;
constexpr size_t kDolbyVisionExtraDataWindow = 128;
constexpr uint8_t kVersionMajorMax = 3;

// Requires at <= data.size(), or the subtraction would wrap; both callers ensure it.
bool isDolbyVisionBoxType(std::span<const uint8_t> data, size_t at) {
  if (data.size() - at < 4) return false;
  const std::string_view t(reinterpret_cast<const char*>(data.data() + at), 4);
  return t == "dvcC" || t == "dvvC";
}

// An EBML element size at off: (value, length); nullopt when it does not read or is the
// reserved all-ones size.
struct dolbyVisionElementSize {
  uint64_t value = 0;
  // Bytes taken by the size field itself, 1 to 8.
  size_t length = 0;
};
std::optional<dolbyVisionElementSize> readDolbyVisionElementSize(std::span<const uint8_t> data, size_t off) {
  // A zero first byte has no marker bit, and the loop below would find nothing to stop at.
  if (off >= data.size() || data[off] == 0) return std::nullopt;
  const uint8_t first = data[off];
  // The position of the highest set bit gives the length, and the bits below it start the value.
  // 0x98 is one byte long with value 24; 0x40 0x20 is two bytes long with value 32.
  size_t length = 1;
  while ((first & (0x80 >> (length - 1))) == 0) ++length;
  if (data.size() - off < length) return std::nullopt;
  uint64_t value = first & (0xFF >> length);
  bool all_ones = value == (0xFFu >> length);
  for (size_t i = 1; i < length; ++i) {
    value = value << 8 | data[off + i];
    all_ones = all_ones && data[off + i] == 0xFF;
  }
  if (all_ones) return std::nullopt;
  return dolbyVisionElementSize{value, length};
}

size_t dolbyVisionFindText(std::span<const uint8_t> data, std::string_view needle) {
  // The view carries its length, so zero bytes in the data do not end the search.
  return std::string_view(reinterpret_cast<const char*>(data.data()), data.size()).find(needle);
}

}  // namespace

std::string dolbyVisionProfilePrefix(uint64_t profile) {
  if (profile <= 1 || profile == 9) return "dvav";
  if (profile >= 2 && profile <= 8) return "dvhe";
  switch (profile) {
    case 10: return "dav1";
    case 20: return "dvh1";
    case 32: return "davc";
    case 34: return "dvh8";
    default: return {};
  }
}

std::string dolbyVisionCompatibilityName(uint64_t id) {
  switch (id) {
    case 1: return "HDR10";
    case 2: return "SDR";
    case 4: return "HLG";
    case 6: return "Blu-ray";
    default: return {};
  }
}

std::string dolbyVisionCompression(uint64_t id) {
  switch (id) {
    case 0: return "no metadata compression";
    case 1: return "limited metadata compression";
    case 3: return "extended metadata compression";
    default: return {};
  }
}

// Only ids with a name count: 2 gives 2, while 3 gives -1.
int64_t dolbyVisionCompatibilityIndex(uint64_t id) {
  return dolbyVisionCompatibilityName(id).empty() ? -1 : static_cast<int64_t>(id);
}

std::string dolbyVisionLayers(const dolbyVisionConfig& c) {
  // The text order is fixed as BL, EL, RPU, although the record stores the flags the other way
  // round.
  std::vector<std::string_view> layers;
  if (c.blPresent) layers.push_back("BL");
  if (c.elPresent) layers.push_back("EL");
  if (c.rpuPresent) layers.push_back("RPU");
  return strings::Join(layers, "+");
}

std::string formatDolbyVisionHDR(const dolbyVisionConfig& c) {
  std::vector<std::string> parts = {"Dolby Vision"};
  if (c.versionMajor != 0) parts.push_back(Sprintf("Version %d.%d", c.versionMajor, c.versionMinor));
  const std::string prefix = dolbyVisionProfilePrefix(c.profile);
  const std::string compatibility = dolbyVisionCompatibilityName(c.compatibilityID);
  // An unknown profile drops both the profile and the level part, but the compatibility is still
  // appended at the end.
  if (!prefix.empty()) {
    parts.push_back(compatibility.empty() ? Sprintf("Profile %d", c.profile)
                                          : Sprintf("Profile %d.%x", c.profile, c.compatibilityID));
    parts.push_back(Sprintf("%s.%02d.%02d", prefix, c.profile, c.level));
  }
  if (std::string layers = dolbyVisionLayers(c); !layers.empty()) parts.push_back(std::move(layers));
  if (std::string compression = dolbyVisionCompression(c.compressionID); !compression.empty()) {
    parts.push_back(std::move(compression));
  }
  std::string out = strings::Join(parts, ", ");
  if (!compatibility.empty()) out += ", " + compatibility + " compatible";
  return out;
}

std::optional<std::span<const uint8_t>> findDolbyVisionExtraData(std::span<const uint8_t> data, size_t start) {
  const size_t limit = std::min(start + kDolbyVisionExtraDataWindow, data.size());
  // The window limits where the element starts: its first size byte must lie inside. The payload
  // may run beyond the window and is checked against the whole buffer.
  for (size_t p = start; p + 2 < limit; ++p) {
    if (data[p] != 0x41 || data[p + 1] != 0xED) continue;
    const std::optional<dolbyVisionElementSize> size = readDolbyVisionElementSize(data, p + 2);
    if (!size) continue;
    const size_t begin = p + 2 + size->length;
    // Comparing with the bytes that remain avoids an overflow from adding a huge size. A candidate
    // that does not fit is passed over and the scan goes on.
    if (begin <= data.size() && size->value <= data.size() - begin) {
      return data.subspan(begin, static_cast<size_t>(size->value));
    }
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> findDolbyVisionConfig(std::span<const uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  // Complete boxes anywhere in the data win over the two looser forms below.
  for (size_t i = 0; i + kDolbyVisionBoxHeader <= data.size(); ++i) {
    if (!isDolbyVisionBoxType(data, i + 4)) continue;
    const uint64_t size = uint64_t{data[i]} << 24 | uint64_t{data[i + 1]} << 16 | uint64_t{data[i + 2]} << 8 | data[i + 3];
    // The size counts its own header, so 32 means a 24-byte record. Sizes below 8 would make the
    // subtraction wrap.
    if (size < kDolbyVisionBoxHeader || size > data.size() - i) continue;
    return data.subspan(i + kDolbyVisionBoxHeader, static_cast<size_t>(size) - kDolbyVisionBoxHeader);
  }
  if (isDolbyVisionBoxType(data, 0)) return data.subspan(4);
  // "dvvC" is tried before "dvcC" whatever their order in the data, and only the first occurrence
  // of each.
  for (std::string_view type : {"dvvC", "dvcC"}) {
    const size_t at = dolbyVisionFindText(data, type);
    if (at == std::string_view::npos) continue;
    if (auto extra = findDolbyVisionExtraData(data, at + 4); extra && !extra->empty()) return extra;
  }
  return std::nullopt;
}

dolbyVisionConfigResult parseDolbyVisionConfig(std::span<const uint8_t> record) {
  constexpr size_t kMinRecord = 4;
  if (record.size() < kMinRecord) return {};
  dolbyVisionConfigResult out;
  out.config.versionMajor = record[0];
  out.config.versionMinor = record[1];
  // The version is still returned for an unsupported major number, with ok false and the other
  // fields at zero.
  if (record[0] == 0 || record[0] > kVersionMajorMax) return out;
  bitReader br(record.subspan(2));
  // For the bytes 01 00 10 35 10, the bits after the version give profile 0001000 = 8, level
  // 000110 = 6, flags 1, 0, 1 for RPU, EL and BL, compatibility 0001 = 1 and compression 00 = 0.
  const uint64_t profile = br.readBitsValue(7);
  const uint64_t level = br.readBitsValue(6);
  if (profile == kBitReaderEnd || level == kBitReaderEnd) return {};
  dolbyVisionConfig& c = out.config;
  c.profile = static_cast<uint8_t>(profile);
  c.level = static_cast<uint8_t>(level);
  c.rpuPresent = br.readBitsValue(1) == 1;
  c.elPresent = br.readBitsValue(1) == 1;
  c.blPresent = br.readBitsValue(1) == 1;
  // A four-byte record ends exactly after the flags (7 + 6 + 3 = 16 bits), so these two fields are
  // optional and fall back to 0.
  const uint64_t compatibility = br.readBitsValue(4);
  const uint64_t compression = br.readBitsValue(2);
  c.compatibilityID = compatibility == kBitReaderEnd ? 0 : static_cast<uint8_t>(compatibility);
  c.compressionID = compression == kBitReaderEnd ? 0 : static_cast<uint8_t>(compression);
  out.ok = true;
  return out;
}

dolbyVisionConfigResult parseDolbyVisionConfigFromPrivateRaw(std::span<const uint8_t> data) {
  const auto record = findDolbyVisionConfig(data);
  if (!record) return {};
  return parseDolbyVisionConfig(*record);
}

std::string parseDolbyVisionConfigFromPrivate(std::span<const uint8_t> data) {
  const dolbyVisionConfigResult r = parseDolbyVisionConfigFromPrivateRaw(data);
  if (!r.ok) return {};
  return formatDolbyVisionHDR(r.config);
}

}  // namespace pomex::darodirar::analyser
