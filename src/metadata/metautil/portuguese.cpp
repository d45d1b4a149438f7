// The Portuguese name tables live with the language helpers, where the upload forms reach them too.
#include "languageutil/portuguese.h"
#include "metadata/metautil/internal.h"
#include "metadata/metautil/metautil.h"

namespace pomex::metadata::metautil {

std::string ISO639PortugueseName(std::string_view code, std::string_view fallback) {
  return languageutil::ISO639PortugueseName(code, fallback);
}

std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback) {
  return languageutil::ISO3166PortugueseName(code, fallback);
}

std::string TranslateGenreToPortugueseStrict(std::string_view genre) {
  return languageutil::TranslateGenreToPortugueseStrict(genre);
}

std::string CapitalizeGenre(std::string_view genre) { return languageutil::CapitalizeGenre(genre); }

namespace internal {

size_t LanguageTableSize() { return languageutil::internal::LanguageTableSize(); }
size_t CountryTableSize() { return languageutil::internal::CountryTableSize(); }
size_t GenreTableSize() { return languageutil::internal::GenreTableSize(); }

}  // namespace internal

}  // namespace pomex::metadata::metautil
