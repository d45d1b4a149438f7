// The FL search: the browse page by IMDb id, else the title, in the release's category.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::fl {

// FL's cookies are stored for the site's domain, subdomains included.
inline constexpr std::string_view kFLCookieDomain = ".filelist.io";

// The site's category number of the release.
int64_t resolveFLCategoryID(const api::PreparedMetadata& meta);
std::vector<api::DupeEntry> parseFLPage(const web::HTMLNode& doc, std::string_view base);
Result<dupechecking::SearchResult> SearchFL(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                            const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::fl
