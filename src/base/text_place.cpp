#include "base/text_place.h"

namespace pomex::text {

Place PlaceOfOffset(std::string_view text, size_t offset) {
  Place at;
  const size_t end = offset < text.size() ? offset : text.size();
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // CR LF, LF and a lone CR each end a line, as YAML reads them.
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

}  // namespace pomex::text
