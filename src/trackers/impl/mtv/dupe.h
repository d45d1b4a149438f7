// The MTV search: the site's Torznab feed by IMDb, TMDB or TVDB id, else the cleaned title; the
// API key goes to the fixed site address only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::mtv {

// The feed's helpers.
bool isMTVMovieCategory(const api::PreparedMetadata& meta);
bool isMTVTVCategory(const api::PreparedMetadata& meta);
std::string cleanMTVSearchTitle(const api::PreparedMetadata& meta);
int64_t parsePositiveInt(std::string_view text);
int64_t parsePositiveInt64(std::string_view text);

// The release name as the site writes it: a dot before the audio channels dropped.
std::string normalizeMTVName(std::string_view name);
// What the duplicate filter does for this tracker beyond its shared rules.
dupechecking::FilterRules DupeFilterRules();

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::mtv
