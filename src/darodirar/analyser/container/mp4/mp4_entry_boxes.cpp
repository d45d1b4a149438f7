/*
 * Finds boxes inside one sample entry and reads the bit rates and AAC setup they carry. The esds
 * readers locate the box, skip its version and flags, then scan its bytes for a descriptor tag
 * whose length fits the data. Failed lookups come back as an empty optional, an empty span or a
 * default struct, so damaged input yields missing values and not errors. Returned spans point into
 * the caller's bytes and last only as long as those do.
 */
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"

#include <algorithm>

#include "base/format.h"
#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {

namespace {

// The size test comes before the subtraction, which would wrap around on fewer than four bytes.
bool mp4TypeAt(mp4Bytes data, size_t at, std::string_view type) {
  return type.size() == 4 && data.size() >= 4 && at <= data.size() - 4 &&
         std::equal(type.begin(), type.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

// The esds box of an audio entry, wherever the entry's layout put it.
std::optional<mp4Bytes> findMP4ESDS(mp4Bytes entry) {
  // An audio entry's 8-byte header and 28 bytes of fixed fields end at 36; 28 is the same place
  // counted without the header. Longer layouts are left to the byte search.
  if (auto box = findMP4ChildBox(entry, 36, "esds")) return box;
  if (auto box = findMP4ChildBox(entry, 28, "esds")) return box;
  return findMP4BoxByName(entry, "esds");
}

}  // namespace

std::optional<mp4Bytes> findMP4ChildBox(mp4Bytes data, int64_t start, std::string_view type) {
  if (start < 0) return std::nullopt;
  auto at = static_cast<uint64_t>(start);
  while (at + 8 <= data.size()) {
    const uint32_t size = mp4U32(data, at);
    // A size below 8 cannot cover its own header, and 0 would keep the loop in place for ever.
    // This also stops at 1, the mark of a 64-bit size. The sum is done in 64 bits, so a huge size
    // cannot wrap past the check.
    if (size < 8 || at + size > data.size()) return std::nullopt;
    if (mp4TypeAt(data, at + 4, type)) return data.subspan(at + 8, size - 8);
    at += size;
  }
  return std::nullopt;
}

std::optional<mp4Bytes> findMP4BoxByName(mp4Bytes data, std::string_view type) {
  if (type.size() != 4 || data.size() < 8) return std::nullopt;
  // Starts at 4 because the size field sits in the four bytes before the type.
  for (size_t p = 4; p + 4 <= data.size(); ++p) {
    if (!mp4TypeAt(data, p, type)) continue;
    const uint32_t size = mp4U32(data, p - 4);
    // A chance match in other data mostly shows as an impossible size, so the search goes on
    // instead of giving up. With the type at 104 and size 20, the box starts at 100 and its
    // payload is the 12 bytes from 108.
    if (size < 8 || size > data.size() - (p - 4)) continue;
    return data.subspan(p + 4, size - 8);
  }
  return std::nullopt;
}

std::optional<mp4Bytes> findMP4EntryBox(mp4Bytes entry, int64_t start, std::string_view type) {
  if (auto box = findMP4ChildBox(entry, start, type)) return box;
  return findMP4BoxByName(entry, type);
}

mp4Btrt parseBtrt(mp4Bytes entry, int64_t start) {
  const auto box = findMP4EntryBox(entry, start, "btrt");
  // The three 32-bit fields need 12 bytes; otherwise found stays false.
  if (!box || box->size() < 12) return {};
  return {mp4U32(*box, 0), mp4U32(*box, 4), mp4U32(*box, 8), true};
}

// Each length byte gives seven bits, and a set top bit means another follows: 0x81 0x00 is 1 * 128
// + 0 = 128 in two bytes. Running out of data, or a fourth byte that still asks for more, leaves
// ok false.
mp4DescriptorLength readMP4DescriptorLength(mp4Bytes data, size_t tagAt) {
  uint64_t size = 0;
  for (size_t k = 0; k < 4; ++k) {
    const size_t at = tagAt + 1 + k;
    if (at >= data.size()) return {};
    size = (size << 7) | (data[at] & 0x7F);
    if ((data[at] & 0x80) == 0) return {size, k + 1, true};
  }
  return {};
}

// Looks at every byte for tag 5 instead of descending through the nested descriptors, so damage in
// an outer one does not hide it. A 5 that is ordinary data is passed over when its length cannot
// be read or does not fit.
mp4Bytes findESDSDecoderSpecificInfo(mp4Bytes descriptors) {
  for (size_t i = 0; i < descriptors.size(); ++i) {
    if (descriptors[i] != 5) continue;
    const mp4DescriptorLength length = readMP4DescriptorLength(descriptors, i);
    if (!length.ok) continue;
    const size_t from = i + 1 + length.sizeBytes;
    // The length bytes were read inside the data, so from is at most its size and the subtraction
    // cannot wrap.
    if (length.size > descriptors.size() - from) continue;
    return descriptors.subspan(from, length.size);
  }
  return {};
}

mp4ESDSProfile parseESDSProfile(mp4Bytes entry) {
  const auto esds = findMP4ESDS(entry);
  // The first four bytes are the box's version and flags; descriptors begin after them.
  if (!esds || esds->size() <= 4) return {};
  const mp4Bytes config = findESDSDecoderSpecificInfo(esds->subspan(4));
  if (config.empty()) return {};
  aacProfileFromASC asc = parseAACProfileFromASC(config);
  // A configuration that starts with the SBR or PS object type names it, not the core beneath.
  if (const int first = config[0] >> 3; asc.objectType > 0 && (first == 5 || first == 29)) {
    asc.objectType = first;
    asc.profile = aacProfileText(first);
  }
  mp4ESDSProfile out;
  out.profile = asc.profile;
  out.formatInfo = aacFormatInfo(asc.profile);
  if (asc.objectType > 0) out.codecID = Sprintf("mp4a-40-%d", asc.objectType);
  out.explicitNoSBR = asc.sbrSignalledAbsent;
  out.channels = mp4AACConfigChannels(config);
  return out;
}

// Reads the leading bit fields of the configuration. The bytes 0x12 0x10 split into 00010, 0100,
// 0010: object type 2, rate index 4, channel code 2, so two channels.
uint16_t mp4AACConfigChannels(mp4Bytes config) {
  size_t bit = 0;
  const auto read = [&](size_t n) -> int64_t {
    // A read past the end gives -1 and does not advance. As a channel code, -1 fails both tests at
    // the end and becomes 0.
    if (bit + n > config.size() * 8) return -1;
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i, ++bit) v = (v << 1) | ((config[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  // Object type 31 is an escape followed by six more bits, and rate index 15 is followed by an
  // explicit 24-bit rate. Both must be consumed or the channel code would be read from the wrong
  // place.
  if (read(5) == 31) read(6);
  if (read(4) == 15) read(24);
  const int64_t code = read(4);
  if (code >= 1 && code <= 6) return static_cast<uint16_t>(code);
  // Code 7 means eight channels (7.1), the one code in the range that is not its own count.
  return code == 7 ? 8 : 0;
}

mp4ESDSBitrates parseESDSBitrates(mp4Bytes entry) {
  const auto esds = findMP4ESDS(entry);
  if (!esds || esds->size() <= 4) return {};
  const mp4Bytes data = esds->subspan(4);
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 4) continue;
    const mp4DescriptorLength length = readMP4DescriptorLength(data, i);
    if (!length.ok) continue;
    const size_t from = i + 1 + length.sizeBytes;
    // The fixed fields take 13 bytes: type, stream flags, a 3-byte buffer size, then the maximum
    // rate at 5 and the average at 9. The result lists the average first, hence 9 before 5.
    if (length.size > data.size() - from || length.size < 13) continue;
    return {mp4U32(data, from + 9), mp4U32(data, from + 5), true};
  }
  return {};
}

std::string mapAudioFormatInfo(std::string_view entryType) {
  if (entryType == "ac-3") return "Audio Coding 3";
  if (entryType == "ec-3") return "Enhanced AC-3";
  if (entryType == "mp4a") return "Advanced Audio Codec";
  return {};
}

void appendSampleRateField(std::vector<Field>& fields, double hz) {
  if (hz > 0) fields.push_back({"Sampling rate", formatSampleRate(hz)});
}

// The pointer refers into the vector, so adding a field may invalidate it. The first match wins
// when a label occurs twice.
const Field* findMP4Field(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return &f;
  }
  return nullptr;
}

// A missing field and an empty one look the same here.
std::string mp4FieldValue(const std::vector<Field>& fields, std::string_view label) {
  const Field* f = findMP4Field(fields, label);
  return f ? f->Value : std::string();
}

void addMP4FieldUnlessPresent(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  if (findMP4Field(fields, label) == nullptr) fields.push_back({std::string(label), std::string(value)});
}

// Replaces the value in place, so the field keeps its position in the report; only a new label
// goes to the end.
void putMP4Field(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  for (Field& f : fields) {
    if (f.Name == label) {
      f.Value = std::string(value);
      return;
    }
  }
  fields.push_back({std::string(label), std::string(value)});
}

}  // namespace pomex::darodirar::analyser
