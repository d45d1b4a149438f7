// The content values of the ASC form and description, taken from the prepared release: the
// Brazilian-Portuguese TMDB data first, then the other providers, then the parsed name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::asc {

// The user's answers to the ASC questions ("overview", "genre").
using Answers = std::map<std::string, std::string>;

// The metadata service's genre words, handed in by the composition root: the Portuguese name of
// an English genre ("" when unknown) and a genre with a capital first letter. Unset: no
// translation, and the genre trimmed as it is.
struct GenreText {
  std::function<std::string(std::string_view)> translate;
  std::function<std::string(std::string_view)> capitalize;
};

// The ASC answers of the release, or none.
Answers ascAnswers(const api::PreparedMetadata& m);

std::string categoryOf(const api::PreparedMetadata& m);  // "TV" or "MOVIE"
std::string resolveDisplayTitle(const api::PreparedMetadata& m);
std::string resolvePoster(const api::PreparedMetadata& m);
std::string resolveOverview(const Answers& answers, const api::PreparedMetadata& m);
bool shouldUseScopedTVOverview(const api::PreparedMetadata& m);
std::string resolveGenres(const Answers& answers, const api::PreparedMetadata& m, const GenreText& text);
std::string resolveTrailer(const api::PreparedMetadata& m);
std::string resolveIMDbIDText(const api::PreparedMetadata& m);
std::string resolveOriginalLanguage(const api::PreparedMetadata& m);
std::string resolveRuntime(const api::PreparedMetadata& m);  // "2 horas e 05 minutos"
std::string resolveCountries(const api::PreparedMetadata& m);
std::vector<std::string> resolveCast(const api::PreparedMetadata& m);
std::string resolveReleaseDate(const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
