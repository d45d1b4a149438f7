// Values the Brazilian upload forms fill alike from a release: its category and
// series tests, the TMDB "pt-BR" localisation, the synopsis, the Portuguese tags, the year and
// the IMDb rating. (Running times and accent stripping are in runtime.h.)
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::commonhttp {

// The first value not blank, trimmed; "" when all are.
std::string FirstNonBlank(std::initializer_list<std::string_view> values);

// The TMDB record's "pt-BR" localisation, or an empty one.
const api::TMDBLocalizedData& PtBRLocalization(const api::PreparedMetadata& meta);
// ExternalIDs.Category trimmed, else DarodIrarCategory trimmed.
std::string FormCategory(const api::PreparedMetadata& meta);
// Category "TV"; with no category, a pack or a season or episode number.
bool IsTVUpload(const api::PreparedMetadata& meta);
// A TV upload of a season (a pack or an episode of it): its synopsis is the episode's.
bool ShouldUseScopedTVOverview(const api::PreparedMetadata& meta);
// The localised episode synopsis (scoped TV), the localised synopsis, TMDB's, IMDb's plot.
std::string PtBROverview(const api::PreparedMetadata& meta);
// The localised genres, else TMDB's, IMDb's or the release's translated into Portuguese; each
// without accents, blanks as ".", lower case; joined with ", ".
std::string PtBRTags(const api::PreparedMetadata& meta);
// TMDB's year, else IMDb's, else the release's (0 included).
int64_t FormYear(const api::PreparedMetadata& meta);
// IMDb's rating with one decimal ("7.9"); "" without a rating above 0.
std::string IMDbRatingText(const api::PreparedMetadata& meta);
// "tt" and the IMDb id in at least seven digits.
std::string IMDbIDText(int64_t id);

}  // namespace pomex::trackers::impl::commonhttp
