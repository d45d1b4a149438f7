/*
 * Reads box headers from a file or a buffer and walks the children of a box already in memory.
 * Both header readers end in one decoder, which checks the size against the room left, so a
 * nonzero size keeps the box inside its parent. A size of 0 is the shared signal to stop. The
 * lookup of a single child decodes sizes itself and follows stricter rules than the walk.
 */
#include "darodirar/analyser/container/mp4/mp4_box.h"

#include <array>

#include "darodirar/analyser/media_file.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace {

std::string mp4TypeAt(std::span<const uint8_t> data, size_t offset) {
  return std::string(reinterpret_cast<const char*>(data.data() + offset), 4);
}

// Size and header length from the first 8 (or 16) bytes, bounded by room (bytes from the box
// start to the end of its parent); size 0 when out of bounds.
mp4BoxHeader mp4DecodeHeader(std::span<const uint8_t> head, uint64_t room) {
  mp4BoxHeader out;
  const uint32_t size32 = mp4U32(head, 0);
  // A stored size of 0 means the box runs to the end of its parent, so the result is the room, not
  // 0.
  if (size32 == 0) {
    out.size = static_cast<int64_t>(room);
    out.headerSize = 8;
  } else if (size32 == 1) {
    if (head.size() < 16) return {};
    const uint64_t size64 = mp4U64(head, 8);
    // The 64-bit size counts its own 16-byte header; checking it against room first also keeps the
    // cast below in range.
    if (size64 < 16 || size64 > room) return {};
    out.size = static_cast<int64_t>(size64);
    out.headerSize = 16;
  } else {
    if (size32 < 8 || size32 > room) return {};
    out.size = size32;
    out.headerSize = 8;
  }
  out.type = mp4TypeAt(head, 4);
  return out;
}

}  // namespace

uint16_t mp4U16(std::span<const uint8_t> data, size_t offset) {
  return static_cast<uint16_t>(bytes::internal::LoadBE<2>(data.data() + offset));
}
uint32_t mp4U32(std::span<const uint8_t> data, size_t offset) {
  return static_cast<uint32_t>(bytes::internal::LoadBE<4>(data.data() + offset));
}
uint64_t mp4U64(std::span<const uint8_t> data, size_t offset) {
  return bytes::internal::LoadBE<8>(data.data() + offset);
}

Result<mp4BoxHeader> readMP4BoxHeader(mediaFile& file, int64_t offset, int64_t limit) {
  if (offset < 0 || limit - offset < 8) return mp4BoxHeader{};
  const uint64_t room = static_cast<uint64_t>(limit - offset);
  std::array<uint8_t, 16> head{};
  // Only 8 bytes at first, so that a plain box of 8 bytes at the very end of the file can still be
  // read.
  auto got = file.ReadAt(static_cast<uint64_t>(offset), std::span<uint8_t>(head.data(), 8));
  if (!got) return Unexpected(got.error());
  if (*got < 8) return mp4BoxHeader{};
  size_t have = 8;
  if (mp4U32(head, 0) == 1) {
    auto more = file.ReadAt(static_cast<uint64_t>(offset) + 8, std::span<uint8_t>(head.data() + 8, 8));
    if (!more) return Unexpected(more.error());
    if (*more < 8) return mp4BoxHeader{};
    have = 16;
  }
  return mp4DecodeHeader(std::span<const uint8_t>(head.data(), have), room);
}

mp4BoxHeader readMP4BoxHeaderFrom(std::span<const uint8_t> buffer, size_t offset) {
  // The offset is compared first because the unsigned subtraction would wrap past the end.
  if (offset > buffer.size() || buffer.size() - offset < 8) return {};
  const auto rest = buffer.subspan(offset);
  return mp4DecodeHeader(rest.first(rest.size() >= 16 ? 16 : 8), rest.size());
}

void walkMP4Children(std::span<const uint8_t> payload,
                     const std::function<void(std::string_view, std::span<const uint8_t>)>& visit) {
  size_t offset = 0;
  while (payload.size() >= 8 && offset <= payload.size() - 8) {
    const mp4BoxHeader header = readMP4BoxHeaderFrom(payload, offset);
    // An accepted size is at least 8 here, so the offset always moves on and the loop ends.
    if (header.size == 0) return;
    const auto box = payload.subspan(offset, static_cast<size_t>(header.size));
    visit(header.type, box.subspan(static_cast<size_t>(header.headerSize)));
    offset += static_cast<size_t>(header.size);
  }
}

std::optional<std::span<const uint8_t>> findMP4Child(std::span<const uint8_t> payload, std::string_view type) {
  size_t offset = 0;
  while (payload.size() >= 8 && offset <= payload.size() - 8) {
    const uint32_t size = mp4U32(payload, offset);
    // Stored sizes 0 and 1 end the lookup too, though walkMP4Children would follow such a box.
    if (size < 8 || size > payload.size() - offset) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(payload.data() + offset + 4), 4) == type) {
      return payload.subspan(offset + 8, size - 8);
    }
    offset += size;
  }
  return std::nullopt;
}

}  // namespace pomex::darodirar::analyser
