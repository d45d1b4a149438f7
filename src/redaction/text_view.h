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
  // Tags read as one blank; HTML entities, JSON escapes and the percent escapes of ":" and "="
  // are decoded; blanks stay. Key words and their values are looked for here.
  kWords,
  // Tags and line ends (with the indent after them) are dropped; every other blank reads as one
  // blank, and so does "+" inside a query; HTML entities, percent escapes, JSON and JavaScript
  // escapes are decoded. Held values are looked for here: a value split by a tag or a line wrap,
  // escaped in any letter case or one character at a time reads whole, while words a blank keeps
  // apart ("dark knight 08") stay apart.
  kJoined,
  // kJoined with a percent escape of "%" and the escape after it read as one byte ("%2541" is
  // "A"): a value percent-encoded twice.
  kJoinedTwice,
};

// Tags longer than this are taken for text: a stray "<" never hides the rest of a page.
inline constexpr size_t kMaxViewTagBytes = 2048;

// The view of text.
std::string BuildView(std::string_view text, ViewKind kind);

// Whether a view of this kind could differ from the text; for key words, escapes of "&", "/" and
// "\" do not count.
bool ViewDiffers(std::string_view text, ViewKind kind);

// Whether text holds a percent escape of "%" before two hexadecimal digits.
bool HoldsTwiceEscaped(std::string_view text);

// value as a joined view reads it: line ends and the indent after them dropped, blanks as one
// blank.
std::string JoinedForm(std::string_view value);

// The code point of the HTML entity ("&name;", "&#N;", "&#xH;") at text[i] and its length in
// bytes; false when none starts there.
bool DecodeEntityAt(std::string_view text, size_t i, char32_t& cp, size_t& len);

// Makes room in out for need bytes when the text it is built from is read up to done of total
// bytes: by the growth seen so far rather than by doubling, which would hold three copies of a
// large text at once.
void Reserve(std::string& out, size_t need, size_t done, size_t total);

// A span of a view, in view offsets.
struct ViewSpan {
  size_t start = 0;
  size_t end = 0;
};

// Replaces each span of text itself (ascending, apart) by replacement; false when there is none.
bool ReplaceSpans(std::string& text, const std::vector<ViewSpan>& spans, std::string_view replacement);

// text with every span (ascending, of its view of this kind) replaced by replacement, each
// widened to the written units it touches; spans that meet one unit are merged. The view is
// walked again rather than kept as a map of offsets, so this costs no memory beyond the result.
std::string ReplaceViewSpans(std::string_view text, ViewKind kind, const std::vector<ViewSpan>& spans,
                             std::string_view replacement);

}  // namespace pomex::redaction::internal
