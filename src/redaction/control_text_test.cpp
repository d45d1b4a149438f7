/*
 * Runs one table of inputs through both the copying and the in-place escaper and wants the same
 * text from each, so neither can change alone.
 */
#include "redaction/control_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace pomex::redaction {
namespace {

TEST(EscapeControlCharactersTest, Table) {
  using namespace std::string_literals;
  // The s suffix gives a literal its full length; without it the string would be built from a char
  // pointer and end at the first NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain line\twith a tab\nand a line feed", "plain line\twith a tab\nand a line feed"},
      {"nul\0here"s, "nul\\x00here"},
      {"\0\0"s, "\\x00\\x00"},
      {"bell\a cr\r esc\x1b[31m del\x7f", "bell\\x07 cr\\x0d esc\\x1b[31m del\\x7f"},
      {"c1 \xC2\x85 and \xC2\x9B end", "c1 \\u0085 and \\u009b end"},
      {"no-break \xC2\xA0 and \xC3\xA9 stay", "no-break \xC2\xA0 and \xC3\xA9 stay"},
      {"invalid \xff and lone \xC2", "invalid \xff and lone \xC2"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(EscapeControlCharacters(in), want) << in;
    std::string text = in;
    EscapeControlCharactersInPlace(text);
    EXPECT_EQ(text, want) << in;
  }
}

}  // namespace
}  // namespace pomex::redaction
