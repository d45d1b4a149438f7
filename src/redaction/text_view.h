// A text as a reader of the page sees it: markup gone, escapes decoded. The redaction passes
// look for secrets in such a view and mask what they find in the text as it was written, so a
// key word behind an entity, a value behind a tag or a held value written in an escape are found
// wherever a page, a client or a log puts them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::redaction::internal {

// The set of the given bytes, for scanning by table.
constexpr std::array<bool, 256> ByteSet(std::string_view bytes) {
  std::array<bool, 256> t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}

enum class ViewKind {
  // Tags read as one blank; HTML entities and JSON escapes are decoded; blanks stay. Key words
  // and their values are looked for here.
  kWords,
  // Tags, blanks, line ends and "+" are dropped; HTML entities, percent escapes and JSON escapes
  // are decoded. Held values, with their own blanks and "+" dropped, are looked for here: a value
  // split by a tag or a line wrap, escaped in any letter case or one character at a time reads
  // whole.
  kJoined,
};

// Tags longer than this are taken for text: a stray "<" never hides the rest of a page.
inline constexpr size_t kMaxViewTagBytes = 2048;

// Where each byte of a view came from: the written unit (a byte, an escape, an entity) spanning
// [start[i], end[i]) of the text.
struct ViewMap {
  std::vector<uint32_t> start;
  std::vector<uint32_t> end;
};

// The view of text; fills map when given. A text too long for the map's offsets comes back as it
// is, with the map left empty.
std::string BuildView(std::string_view text, ViewKind kind, ViewMap* map = nullptr);

// Whether a view of this kind could differ from the text; for key words, escapes of "&", "/" and
// "\" do not count.
bool ViewDiffers(std::string_view text, ViewKind kind);

// value with the bytes a joined view drops removed.
std::string JoinedForm(std::string_view value);

// The code point of the HTML entity ("&name;", "&#N;", "&#xH;") at text[i] and its length in
// bytes; false when none starts there.
bool DecodeEntityAt(std::string_view text, size_t i, char32_t& cp, size_t& len);

// A span of a view, in view offsets.
struct ViewSpan {
  size_t start = 0;
  size_t end = 0;
};

// text with every span (ascending, of the view map describes) replaced by replacement; spans that
// meet one unit are merged.
std::string ReplaceViewSpans(std::string_view text, const ViewMap& map, const std::vector<ViewSpan>& spans,
                             std::string_view replacement);

}  // namespace pomex::redaction::internal
