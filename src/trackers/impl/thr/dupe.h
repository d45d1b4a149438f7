// The THR search: a form login, then the browse pages by IMDb id, up to eleven.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::thr {

inline constexpr int kMaxTHRPages = 11;

// The torrent name in the site's pop-up script, or "".
std::string parseTHRName(std::string_view script);
// Entries of one THR browse page, and whether it shows a "next" link.
std::vector<api::DupeEntry> parseTHRPage(const web::HTMLNode& doc, std::string_view base, bool* hasNext);
Result<dupechecking::SearchResult> SearchTHR(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::thr
