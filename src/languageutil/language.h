// One short English display name for whatever a report, provider or tracker calls a language:
// "en", "eng", "EN-us", "English" all give "English"; "pt-BR" gives "Portuguese".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pomex::languageutil {

// The first word of the language's English name, capitalised; "" when the input names no
// language that can be resolved. Only the first language of a list counts.
std::string NormalizeLanguageDisplay(std::string_view text);

namespace internal {
// The first piece of text split at blanks, ",", "-" and "_", trimmed and lower-cased.
std::string normalizeLanguageToken(std::string_view text);
// The first word of a display name, lower-cased, with its first letter upper-cased.
std::string baseDisplayName(std::string_view name);
// The canonical language tag of a token, by code or by English name.
std::optional<std::string> resolveLanguageTag(std::string_view token);
}  // namespace internal

}  // namespace pomex::languageutil
