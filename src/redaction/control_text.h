// Control characters made visible in text bound for a log or a stored diagnostic, where a raw
// NUL would cut a line short or a terminal would act on an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace pomex::redaction {

// text with every control character but the line feed and the tab written as an escape: C0
// bytes and DEL as "\x00" ... "\x7f", C1 characters (U+0080 to U+009F) as "\u0080" ... "\u009f".
// Everything else, invalid UTF-8 included, stays as it is.
std::string EscapeControlCharacters(std::string_view text);
// Whether EscapeControlCharacters would change text.
bool HoldsControlCharacters(std::string_view text);
// The same on text itself: nothing is copied when it holds no control character.
void EscapeControlCharactersInPlace(std::string& text);

}  // namespace pomex::redaction
