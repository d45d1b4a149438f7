// The IS search: the sortable browse table with the stored session cookies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::is {

std::vector<api::DupeEntry> parseISPage(const web::HTMLNode& doc, std::string_view base);
// The IS query for the release; a skip reason instead when a film has no IMDb id.
std::optional<commonhttp::SearchQuery> buildISQuery(const api::PreparedMetadata& m, std::string* skip);
Result<dupechecking::SearchResult> SearchIS(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                            const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::is
