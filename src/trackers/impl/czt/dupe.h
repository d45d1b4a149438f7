// The CZT search: the site's JSON API with the user's passkey, read across several reply shapes.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::czt {

std::string cztSearchQuery(const api::PreparedMetadata& m);
// The result items of a reply; nullopt when it has no recognisable list.
std::optional<std::vector<const json::Value*>> cztResultItems(const json::Value& v);
// The entry of one item; nothing when it is no object or has no name.
std::optional<api::DupeEntry> cztEntry(const json::Value& item);

// baseURL "" is the site's fixed address from the endpoint table; the `url` setting is not used.
Result<dupechecking::SearchResult> SearchCZT(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m, std::string_view baseURL = "");

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::czt
