// The FF search: the result page by IMDb id (anime by title), then each title group page once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::ff {

// FF: the group links of a result page, and the torrents of one group page.
std::vector<std::string> parseFFGroupLinks(const web::HTMLNode& doc, std::string_view base);
std::vector<api::DupeEntry> parseFFGroupPage(const web::HTMLNode& doc, std::string_view groupURL);
Result<dupechecking::SearchResult> SearchFF(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                            const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::ff
