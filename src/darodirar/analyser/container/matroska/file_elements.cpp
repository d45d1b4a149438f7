/*
 * Decodes one element header at a file offset by reading a few bytes into a stack buffer and
 * running the in-memory id and size readers on them.
 */
#include "darodirar/analyser/container/matroska/file_elements.h"

#include <array>
#include <span>

#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {
constexpr size_t kMaxHeaderBytes = 16;
}  // namespace

Result<fileElementHeader> readFileElementHeader(mediaFile& file, int64_t offset, int64_t end) {
  fileElementHeader out;
  if (offset < 0 || offset >= end) return out;
  std::array<uint8_t, kMaxHeaderBytes> buffer{};
  // Clipped so a header cannot borrow bytes past end: 5 bytes before end, only 5 are read.
  const size_t want = static_cast<size_t>(std::min<int64_t>(kMaxHeaderBytes, end - offset));
  auto got = file.ReadAt(static_cast<uint64_t>(offset), std::span<uint8_t>(buffer.data(), want));
  if (!got) return Unexpected(got.error());
  const std::span<const uint8_t> bytes(buffer.data(), *got);
  const ebmlVint id = readVintID(bytes, 0);
  if (!id.ok) return out;
  const ebmlVint size = readVintSize(bytes, id.length);
  if (!size.ok) return out;
  out.id = id.value;
  out.size = size.size;
  // An id of 1 byte and a size of 8 at offset 100 put the payload at 109.
  out.dataOffset = offset + static_cast<int64_t>(id.length + size.length);
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
