// The byte streams files of a disc are read through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace pomex::bdinfo {

class ReadStream {
 public:
  virtual ~ReadStream() = default;
  // Up to buf.size() bytes; 0 at the end of the stream.
  virtual Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

// The end of a stream met before a buffer was filled.
extern const Error ErrUnexpectedEOF;

// Fills buf; a stream that ends first fails with ErrUnexpectedEOF (or, before any byte, "EOF").
Status ReadFull(ReadStream& in, std::span<uint8_t> buf);
extern const Error ErrEOF;

}  // namespace pomex::bdinfo
