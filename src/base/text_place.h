// Places in a document, as its reader is told them: line and column, counted from 1.
#pragma once

#include <cstddef>
#include <string_view>

namespace pomex::text {

struct Place {
  size_t line = 1;
  size_t column = 1;
};

// The place of a byte offset in text; columns count UTF-8 characters, an offset past the end is
// the end.
Place PlaceOfOffset(std::string_view text, size_t offset);

}  // namespace pomex::text
