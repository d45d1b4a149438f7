// Element headers read at file offsets, for the targeted reads beyond the head.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace pomex::darodirar::analyser {

class mediaFile;

struct fileElementHeader {
  uint64_t id = 0;
  int64_t size = 0;        // -1 when unknown
  int64_t dataOffset = 0;  // file offset of the payload
  bool ok = false;         // false at the end of the section or for an unreadable header
};

// The header at offset, inside [offset, end). An I/O error is returned as the error.
Result<fileElementHeader> readFileElementHeader(mediaFile& file, int64_t offset, int64_t end);

}  // namespace pomex::darodirar::analyser
