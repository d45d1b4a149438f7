// The ASC description: centred Brazilian-Portuguese BBCode headed by the site's layout banners,
// with the poster, synopsis, technical sheet, producers, cast, ratings, the media report and the
// user's notes. Every source that is missing only drops its section.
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

namespace pomex::trackers::impl::asc {

struct DescriptionInput {
  const api::PreparedMetadata& meta;
  const config::Config& cfg;
  const DescriptionAssets& assets;
  GenreText genres;
  std::string siteBase;  // where the layout is asked for
};

std::string buildDescription(const Context& ctx, std::string_view customLayout, const DescriptionInput& in);

std::string formatDate(std::string_view text);
std::string sanitizeDescriptionNotes(std::string_view text);
std::string buildRatingsBBCode(const std::vector<std::string>& ratings, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
