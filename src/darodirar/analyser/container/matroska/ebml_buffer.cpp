#include "darodirar/analyser/container/matroska/ebml_buffer.h"

#include <bit>
#include <cstring>

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kMaxVintLength = 8;

size_t vintLength(uint8_t first) { return static_cast<size_t>(std::countl_zero(first)) + 1; }

}  // namespace

ebmlVint readVintID(std::span<const uint8_t> buffer, size_t position) {
  ebmlVint out;
  if (position >= buffer.size() || buffer[position] == 0) return out;
  const size_t length = vintLength(buffer[position]);
  if (length > kMaxVintLength || buffer.size() - position < length) return out;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | buffer[position + i];
  out.value = value;
  out.length = length;
  out.ok = true;
  return out;
}

ebmlVint readVintSize(std::span<const uint8_t> buffer, size_t position) {
  ebmlVint out;
  if (position >= buffer.size() || buffer[position] == 0) return out;
  const size_t length = vintLength(buffer[position]);
  if (length > kMaxVintLength || buffer.size() - position < length) return out;
  uint64_t value = length == kMaxVintLength ? 0 : (buffer[position] & (0xFFu >> length));
  for (size_t i = 1; i < length; ++i) value = (value << 8) | buffer[position + i];
  const uint64_t all_ones = (uint64_t{1} << (7 * length)) - 1;
  out.value = value;
  out.size = value == all_ones ? -1 : static_cast<int64_t>(value);
  out.length = length;
  out.ok = true;
  return out;
}

ebmlNumber readUnsigned(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxVintLength) return {};
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return {v, true};
}

ebmlSigned readSigned(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxVintLength) return {};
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
  if (bytes.size() == 4 || bytes.size() == 8) return readFloat(bytes);
  const ebmlNumber n = readUnsigned(bytes);
  if (!n.ok) return {};
  return {static_cast<double>(n.value), true};
}

std::string mkvText(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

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
  const size_t remaining = buffer_.size() - element->dataStart;
  element->cut = size.size < 0 || static_cast<uint64_t>(size.size) > remaining;
  element->dataEnd = element->cut ? buffer_.size() : element->dataStart + static_cast<size_t>(size.size);
  position_ = element->dataEnd;
  return true;
}

}  // namespace pomex::darodirar::analyser
