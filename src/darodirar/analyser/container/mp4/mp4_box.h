// ISO base media box headers, read from the file at top level and from the moov buffer below
// it, and the walks over a box's children. Integers are big-endian; a box type is four bytes
// compared byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::darodirar::analyser {

class mediaFile;

struct mp4BoxHeader {
  int64_t size = 0;        // the whole box, header included; 0 when no header was read
  std::string type;        // four bytes
  int64_t headerSize = 0;  // 8, or 16 for a 64-bit size
};

// The header of the box at offset, bounded by limit (the file size). An empty header (size 0)
// when fewer than 8 bytes remain or the size is out of bounds; a short read is also empty; any
// other read error is returned.
Result<mp4BoxHeader> readMP4BoxHeader(mediaFile& file, int64_t offset, int64_t limit);

// The same rules inside a buffer, with its length as the limit; size 0 means none.
mp4BoxHeader readMP4BoxHeaderFrom(std::span<const uint8_t> buffer, size_t offset);

// Calls visit(type, payload) for each child of payload, in order, until a header is out of
// bounds; children that visit does not want it simply ignores.
void walkMP4Children(std::span<const uint8_t> payload,
                     const std::function<void(std::string_view, std::span<const uint8_t>)>& visit);

// The payload of the first child of type, found with 32-bit sizes only; a malformed size ends
// the lookup with nothing, even when a good child follows.
std::optional<std::span<const uint8_t>> findMP4Child(std::span<const uint8_t> payload, std::string_view type);

// Big-endian reads at an offset the caller has checked.
uint16_t mp4U16(std::span<const uint8_t> data, size_t offset);
uint32_t mp4U32(std::span<const uint8_t> data, size_t offset);
uint64_t mp4U64(std::span<const uint8_t> data, size_t offset);

}  // namespace pomex::darodirar::analyser
