// The classic cookie-session searches of FF (a page per title group), FL, HDS (result pages)
// and HDT.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::dupechecking {

inline constexpr int kMaxHDSPages = 11;
// FL's cookies are stored for the site's domain, subdomains included.
inline constexpr std::string_view kFLCookieDomain = ".filelist.io";

// FF: the group links of a result page, and the torrents of one group page.
std::vector<std::string> parseFFGroupLinks(const web::HTMLNode& doc, std::string_view base);
std::vector<api::DupeEntry> parseFFGroupPage(const web::HTMLNode& doc, std::string_view groupURL);
std::vector<api::DupeEntry> parseFLPage(const web::HTMLNode& doc, std::string_view base);
// HDS: the part of a page after its category box (nullopt when the marker is missing).
std::optional<std::string> cutHDSPage(std::string_view body);
std::vector<api::DupeEntry> parseHDSRows(const web::HTMLNode& doc, std::string_view base, bool* hasNext);
std::vector<api::DupeEntry> parseHDTPage(const web::HTMLNode& doc, std::string_view base);

Result<SearchResult> SearchFF(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);
Result<SearchResult> SearchFL(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);
Result<SearchResult> SearchHDS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);
Result<SearchResult> SearchHDT(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m);

}  // namespace pomex::trackers::dupechecking
