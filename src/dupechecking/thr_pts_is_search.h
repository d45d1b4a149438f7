// The browse-page searches of THR (form login, up to eleven pages), PTS and IS (stored cookies).
#pragma once

#include "dupechecking/azfamily_dom.h"

namespace pomex::dupechecking {

inline constexpr int kMaxTHRPages = 11;

std::string parseTHRName(std::string_view onmousemove);
// Entries of one THR browse page, and whether it shows a "next" link.
std::vector<api::DupeEntry> parseTHRPage(const PageNode& doc, std::string_view base, bool* hasNext);
std::vector<api::DupeEntry> parsePTSPage(const PageNode& doc);
std::vector<api::DupeEntry> parseISPage(const PageNode& doc, std::string_view base);
// The IS query for the release; a skip reason instead when a film has no IMDb id.
std::optional<PagePairs> buildISQuery(const api::PreparedMetadata& m, std::string* skip);

// The session cookies of a THR form login.
Result<std::vector<web::Cookie>> loginTHRSession(const Context& ctx, const httpclient::Client& http,
                                                  const std::string& base, std::string_view user,
                                                  std::string_view password);

Result<PageSearchResult> SearchTHR(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m);
Result<PageSearchResult> SearchPTS(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m);
Result<PageSearchResult> SearchIS(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m);

}  // namespace pomex::dupechecking
