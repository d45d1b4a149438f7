// The PTS search: the browse page with the stored session cookies; bold texts are names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::pts {

std::vector<api::DupeEntry> parsePTSPage(const web::HTMLNode& doc);
Result<dupechecking::SearchResult> SearchPTS(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::pts
