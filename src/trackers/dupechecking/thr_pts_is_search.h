// The browse-page searches of THR (form login, up to eleven pages), PTS and IS (stored cookies).
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::dupechecking {

inline constexpr int kMaxTHRPages = 11;

// Entries of one THR browse page, and whether it shows a "next" link.
std::vector<api::DupeEntry> parseTHRPage(const web::HTMLNode& doc, std::string_view base, bool* hasNext);
std::vector<api::DupeEntry> parsePTSPage(const web::HTMLNode& doc);
std::vector<api::DupeEntry> parseISPage(const web::HTMLNode& doc, std::string_view base);
// The IS query for the release; a skip reason instead when a film has no IMDb id.
std::optional<commonhttp::SearchQuery> buildISQuery(const api::PreparedMetadata& m, std::string* skip);

Result<SearchResult> SearchTHR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);
Result<SearchResult> SearchPTS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);
Result<SearchResult> SearchIS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::dupechecking
