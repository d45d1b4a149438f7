// The ASC description: centred Brazilian-Portuguese BBCode headed by the site's layout banners,
// with the poster, synopsis, episode, technical sheet, producers, cast, seasons, ratings, the
// media report and the user's notes. Every source that is missing or fails only drops its
// section: a failed TMDB or layout fetch never fails the build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/impl/asc/content.h"
#include "trackers/impl/asc/layout.h"
#include "trackers/impl/asc/tmdb_details.h"

namespace pomex::trackers::impl::asc {

struct DescriptionInput {
  const api::PreparedMetadata& meta;
  const config::Config& cfg;
  const DescriptionAssets& assets;
  GenreText genres;
  std::string siteBase;  // where the layout is asked for
  TMDBFetcher tmdb;      // unset: nothing is fetched from TMDB
};

std::string buildDescription(const Context& ctx, std::string_view customLayout, const DescriptionInput& in);

std::string formatDate(std::string_view text);
std::string sanitizeDescriptionNotes(std::string_view text);
std::string buildRatingsBBCode(const std::vector<std::string>& ratings, const api::PreparedMetadata& m);
// fetched: the credits from TMDB (empty when none came); otherwise the record's cast names.
std::string buildCastSection(const std::vector<richCreditItem>& fetched, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
