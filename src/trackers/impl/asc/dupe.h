// The ASC search: the site's HTML search pages by IMDb id (anime by title); disc releases are
// named from their badges, the others from their file-list page, five pages at a time.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::asc {

inline constexpr size_t kASCDetailFetches = 5;

std::string resolveASCIMDb(const api::PreparedMetadata& m);
std::string resolveASCTitle(const api::PreparedMetadata& m);
std::string resolveASCSeasonEpisode(const api::PreparedMetadata& m);
// The search page address under base.
std::string buildASCSearchURL(std::string_view base, const api::PreparedMetadata& m);
std::string parseASCTorrentID(std::string_view link);
std::string absolutizeASCLink(std::string_view base, std::string_view link);

// A result that needs its file-list page for a name.
struct ascDetailTask {
  std::string ID, Link, Size;
};
// Disc results as entries, the others as tasks, in page order, each torrent once.
void walkASCNodes(const web::HTMLNode& root, std::string_view base, std::string_view title,
                  std::vector<api::DupeEntry>& entries, std::vector<ascDetailTask>& tasks);
std::string getASCFilenameFromFiles(const web::HTMLNode& page);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

Result<dupechecking::SearchResult> SearchASC(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
