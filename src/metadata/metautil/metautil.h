// Small stateless helpers shared by the metadata providers, the metadata service and the
// adapters that fill Portuguese-language forms: release-name hints, IMDb id forms, title
// reduction and similarity, and Portuguese language, country and genre names.
//
// Nothing here fails; texts are UTF-8. The lookup tables are built once on first use and only
// read afterwards, so every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "episodetitle/episode_title.h"

namespace pomex::metadata::metautil {

// The search hints of a release name.
struct ParsedRelease {
  std::string Title;
  std::string Alt;
  std::string Subtitle;
  std::string Category;  // "MOVIE", "TV" or ""
  int64_t Year = 0;      // 0 when the name holds none
};

// Parses the last path element of a release name or path with the default release-name
// parser. A blank argument gives empty hints. Only "/" separates path elements.
ParsedRelease ParseRelease(std::string_view nameOrPath);

// "tt" + the number zero-padded to seven digits for a bare decimal id; "" for blank or "0";
// anything else trimmed and unchanged.
std::string NormalizeIMDbID(std::string_view id);

// The number of an IMDb id ("tt0111161", "0111161", "tt0111161/" give 111161); 0 when none.
int64_t ParseIMDbNumeric(std::string_view id);

// The title without its last n words (container-extension words dropped first); "" when no
// more than n words are left.
std::string ReduceTitle(std::string_view title, int64_t n);

// The Ratcliff/Obershelp ratio of two texts over code points, case-sensitive, in [0, 1].
double SimilarityRatio(std::string_view a, std::string_view b);

// "MOVIE", "TV" or "" for a release-type or category word.
std::string ReleaseCategoryFromDuvo(std::string_view word);

// The Portuguese name of an ISO 639-1 language code (any case), else the fallback.
std::string ISO639PortugueseName(std::string_view code, std::string_view fallback);
// The Portuguese name of an ISO 3166-1 alpha-2 country code (any case), else the fallback.
std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback);

// A value of any kind, as the form fillers hand it over: none, a number or a text.
using DimensionValue = std::variant<std::monostate, int64_t, double, std::string>;
// The decimal digits of the value's default text form, in order ("1 920 pixels" gives "1920").
std::string ParseDimensionStr(const DimensionValue& value);

// The Portuguese genre (lower case) of an English genre name; "" for an unknown genre.
std::string TranslateGenreToPortugueseStrict(std::string_view genre);

// The trimmed genre with its first code point upper-cased.
std::string CapitalizeGenre(std::string_view genre);

// The episode-title helpers, shared with the tracker adapters.
using episodetitle::EpisodeTitleSpan;
using episodetitle::RemoveEpisodeTitleFromReleaseName;

}  // namespace pomex::metadata::metautil
