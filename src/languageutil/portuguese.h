// Brazilian-Portuguese names of languages, countries and genres, for the Portuguese-language
// upload forms and the metadata helpers alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pomex::languageutil {

// The Portuguese name of an ISO 639-1 language code (any case), else the fallback.
std::string ISO639PortugueseName(std::string_view code, std::string_view fallback);
// The Portuguese name of an ISO 3166-1 alpha-2 country code (any case), else the fallback.
std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback);
// The Portuguese genre (lower case) of an English genre name; "" for an unknown genre.
std::string TranslateGenreToPortugueseStrict(std::string_view genre);

// The text trimmed with its first letter upper-cased ("ação" gives "Ação").
std::string CapitalizeGenre(std::string_view genre);

namespace internal {
// Row counts of the name tables.
size_t LanguageTableSize();
size_t CountryTableSize();
size_t GenreTableSize();
}  // namespace internal

}  // namespace pomex::languageutil
