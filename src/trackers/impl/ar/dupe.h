// The AR search: the site's browse API with the stored session cookies.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::ar {

std::string arSearchQuery(const api::PreparedMetadata& m);
// Entries of a browse reply; an error for a reply that is not the expected JSON, and a skip
// reason (in *skip) when the API says it did not succeed.
Result<std::vector<api::DupeEntry>> parseARResponse(std::string_view body, std::string_view base, std::string* skip);

Result<dupechecking::SearchResult> SearchAR(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                            const api::PreparedMetadata& m);

// What the duplicate filter does for this tracker beyond its shared rules.
dupechecking::FilterRules DupeFilterRules();

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::ar
