// The one search of the AZ, CZ and PHD sites (one web application): the media lookup, then the
// title's torrent list for the release's quality, filtered by rip type.
#pragma once

#include <string>
#include <vector>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::avistaz {

// Torrent-list pages read per search at most; a site that keeps offering a next page stops here.
inline constexpr int kMaxAZFamilyPages = 20;

std::string azDupeSite(std::string_view tracker);
std::string lookupAZDupeTitle(const api::PreparedMetadata& m);
std::string azDupeResolution(const api::PreparedMetadata& m);
std::string azDupeRipType(const api::PreparedMetadata& m);
// The media code out of a lookup reply for imdb ("" when none fits); error for a bad reply.
Result<std::vector<std::pair<std::string, std::string>>> parseAZMediaLookup(std::string_view body);
std::string pickAZMediaCode(const std::vector<std::pair<std::string, std::string>>& items, std::string_view imdb);
api::DupeEntry parseAZDupeRow(const web::HTMLNode& row, std::string_view base);
std::vector<api::DupeEntry> parseAZTorrentPage(const web::HTMLNode& doc, std::string_view base,
                                               std::string_view ripType);
std::string nextAZPage(const web::HTMLNode& doc, std::string_view base);
bool containsFlag(const std::vector<std::string>& flags, std::string_view wanted);
std::string absoluteAZURL(std::string_view base, std::string_view ref);
std::string extractAZTorrentID(std::string_view url);

Result<dupechecking::SearchResult> SearchAZFamily(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                                  const api::PreparedMetadata& m, std::string_view tracker);

// The search the registry builds, one for the three sites: each search is told its tracker.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::avistaz
