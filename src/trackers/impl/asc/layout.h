// The site's description layout: the banner images that head the description's sections and
// the rating sites' scores for the title. The site answers for one title and one layout, so
// each answer is cached under both: a later title never gets an earlier title's ratings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::trackers::impl::asc {

// The title asked about when the release has no IMDb id.
inline constexpr std::string_view kFallbackLayoutIMDb = "tt0013442";

struct Layout {
  std::map<std::string, std::string> banners;  // "BARRINHA_*" -> image URL, blanks left out
  std::vector<std::string> ratings;            // JSON objects with "Source" and "Value", as text
};

// The layout number asked for: the setting trimmed, "2" when blank.
std::string layoutNumber(std::string_view customLayout);
// The IMDb id the layout is asked for (the fallback title without one).
std::string layoutTitle(const api::PreparedMetadata& m);
// The cache file of one title and layout under the data root's cache folder; "" without a data
// root, or when either key is not a plain name (it never names a path outside the folder).
std::string layoutCachePath(std::string_view dbPath, std::string_view customLayout, std::string_view title);

// The decoded "ASC" member of the site's answer, normalised.
Layout normalizeLayout(std::string_view ascMember);

// The cached layout of the title, else the site's answer at base (its "/search.php"), which is
// then cached. Errors leave no banners and no ratings.
Result<Layout> fetchLayout(const Context& ctx, std::string_view base, std::string_view dbPath,
                           std::string_view customLayout, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
