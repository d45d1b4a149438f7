// Language names by three-letter code, as the disc reports print them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pomex::bdinfo {

// The name of a lower-case ISO 639-2 code; the lookup is exact (case-sensitive).
std::optional<std::string_view> LanguageName(std::string_view code);
size_t LanguageNameCount();

}  // namespace pomex::bdinfo
