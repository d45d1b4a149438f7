/*
 * Decodes EBML from bytes in memory: variable-length ids and sizes, big-endian numbers, text, and
 * a walker that steps from one element to its next sibling. Failure is reported through an ok flag
 * or a false return. The walker ends at the first header it cannot read.
 */
#include "darodirar/analyser/container/matroska/ebml_buffer.h"

#include <bit>
#include <cstring>

#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kMaxVintLength = 8;

// The EBML integer at position through the one byte reader, with up to eight bytes.
ebmlVint readVintAt(std::span<const uint8_t> buffer, size_t position, bool id) {
  ebmlVint out;
  // Checked before subspan, whose offset must not exceed the buffer size.
  if (position >= buffer.size()) return out;
  bytes::ByteReader r(buffer.subspan(position));
  if (id) {
    auto v = r.EbmlId(kMaxVintLength);
    if (!v) return out;
    out.value = *v;
  } else {
    auto v = r.EbmlSize(kMaxVintLength);
    if (!v) return out;
    // An unknown size is returned as all value bits set, 127 for a one-byte field, while the
    // signed size becomes -1 so callers can tell it from a real length.
    out.value = v->unknown ? (uint64_t{1} << (7 * v->length)) - 1 : v->value;
    out.size = v->unknown ? -1 : static_cast<int64_t>(v->value);
  }
  out.length = r.Pos();
  out.ok = true;
  return out;
}

}  // namespace

ebmlVint readVintID(std::span<const uint8_t> buffer, size_t position) { return readVintAt(buffer, position, true); }

ebmlVint readVintSize(std::span<const uint8_t> buffer, size_t position) { return readVintAt(buffer, position, false); }

ebmlNumber readUnsigned(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxVintLength) return {};
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return {v, true};
}

ebmlSigned readSigned(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxVintLength) return {};
  // Starting from all ones extends the sign of short values: the single byte 0xFE becomes -2. With
  // eight bytes the fill is shifted out completely.
  uint64_t v = (bytes[0] & 0x80) ? ~uint64_t{0} : 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return {static_cast<int64_t>(v), true};
}

ebmlFloat readFloat(std::span<const uint8_t> bytes) {
  if (bytes.size() == 4) {
    uint32_t bits = 0;
    for (uint8_t b : bytes) bits = (bits << 8) | b;
    return {static_cast<double>(std::bit_cast<float>(bits)), true};
  }
  if (bytes.size() == 8) {
    uint64_t bits = 0;
    for (uint8_t b : bytes) bits = (bits << 8) | b;
    return {std::bit_cast<double>(bits), true};
  }
  return {};
}

ebmlFloat readFloatOrInteger(std::span<const uint8_t> bytes) {
  // Four and eight bytes are taken as floats; other lengths up to eight are integers, so the two
  // bytes 0xBB80 give 48000.
  if (bytes.size() == 4 || bytes.size() == 8) return readFloat(bytes);
  const ebmlNumber n = readUnsigned(bytes);
  if (!n.ok) return {};
  return {static_cast<double>(n.value), true};
}

std::string mkvText(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Drops NUL bytes at the end only; one between other characters stays in the text.
std::string mkvTextCutNUL(std::span<const uint8_t> bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

bool ebmlWalker::Next(ebmlElement* element) {
  if (position_ >= buffer_.size()) return false;
  const ebmlVint id = readVintID(buffer_, position_);
  if (!id.ok) return false;
  const ebmlVint size = readVintSize(buffer_, position_ + id.length);
  if (!size.ok) return false;
  element->id = id.value;
  element->declaredSize = size.size;
  element->start = position_;
  element->dataStart = position_ + id.length + size.length;
  // Cannot wrap below zero, because both header fields were read from inside the buffer.
  const size_t remaining = buffer_.size() - element->dataStart;
  // With 10 bytes left, a declared size of 12 or an unknown size marks the element as cut, and its
  // data then ends with the buffer.
  element->cut = size.size < 0 || static_cast<uint64_t>(size.size) > remaining;
  element->dataEnd = element->cut ? buffer_.size() : element->dataStart + static_cast<size_t>(size.size);
  // Skips the whole payload, so children need a walker of their own over the data range. On a
  // false return neither the position nor the element has changed.
  position_ = element->dataEnd;
  return true;
}

}  // namespace pomex::darodirar::analyser
