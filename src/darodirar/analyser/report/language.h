// Language codes of containers and codecs as one canonical tag and as English display names.
#pragma once

#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

// The canonical tag (primary subtag in ISO 639-1 where one exists), empty for "und" or blank.
std::string normalizeLanguageCode(std::string_view code);
// "English", "English (US)"; empty for "und"; the code as given when no table knows it.
std::string formatLanguage(std::string_view code);

// The English name of an ISO 639-1 code, or of one of the few extra codes; empty when unknown.
std::string languageNameForCode(std::string_view code);

}  // namespace pomex::darodirar::analyser
