// The AR search: the site's browse API with the stored session cookies.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::dupechecking {

std::string arSearchQuery(const api::PreparedMetadata& m);
// Entries of a browse reply; an error for a reply that is not the expected JSON, and a skip
// reason (in *skip) when the API says it did not succeed.
Result<std::vector<api::DupeEntry>> parseARResponse(std::string_view body, std::string_view base, std::string* skip);

Result<SearchResult> SearchAR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::dupechecking
