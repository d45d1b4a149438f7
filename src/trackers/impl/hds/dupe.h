// The HDS search: the result pages by IMDb id, read after their category box, up to eleven.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::hds {

inline constexpr int kMaxHDSPages = 11;

// HDS: the part of a page after its category box (nullopt when the marker is missing).
std::optional<std::string> cutHDSPage(std::string_view body);
std::vector<api::DupeEntry> parseHDSRows(const web::HTMLNode& doc, std::string_view base, bool* hasNext);
Result<dupechecking::SearchResult> SearchHDS(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::hds
