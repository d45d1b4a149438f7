// RIFF fixture building (WAV and AVI): little-endian chunks with their pad byte, lists, and a
// size that may lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "testing/byte_writer.h"

namespace pomex::testing {

class RiffWriter : public ByteAppender<RiffWriter> {
 public:
  // id, the declared size (the body's own unless given), the body and a pad byte after an odd body.
  RiffWriter& Chunk(std::string_view id, std::span<const uint8_t> body, std::optional<uint32_t> declared = {}) {
    Text(id.substr(0, 4));
    U32LE(declared.value_or(static_cast<uint32_t>(body.size())));
    Append(body);
    if ((body.size() & 1) != 0) U8(0);
    return *this;
  }
  RiffWriter& Chunk(std::string_view id, std::string_view body, std::optional<uint32_t> declared = {}) {
    return Chunk(id, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), declared);
  }
  // "LIST" (or "RIFF") with its four-character type before the content.
  RiffWriter& List(std::string_view type, const RiffWriter& content, std::string_view id = "LIST") {
    RiffWriter body;
    body.Text(type.substr(0, 4)).Append(content.bytes());
    return Chunk(id, body.bytes());
  }
};

// A whole RIFF file of the form ("WAVE", "AVI ") around the chunks.
inline Bytes RiffFile(std::string_view form, const RiffWriter& chunks) {
  RiffWriter file;
  file.List(form, chunks, "RIFF");
  return file.bytes();
}

}  // namespace pomex::testing
