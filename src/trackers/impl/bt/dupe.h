// The BT search: the torrent browser by IMDb id (anime by title), then every title group's page,
// five at a time, for the names of the torrents already there.
#pragma once

#include <set>

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::bt {

inline constexpr size_t kBTGroupFetches = 5;

std::string resolveBTIMDbIDText(const api::PreparedMetadata& m);
// The search term: the IMDb text, or for anime the best-known title.
std::string resolveBTSearchTerm(const api::PreparedMetadata& m);
void findBTGroupLinks(const web::HTMLNode& node, std::set<std::string>& links);
// The name of each torrent of a group page: the top folder for discs and season packs, else
// the first file.
std::vector<std::string> processBTGroupPage(const web::HTMLNode& doc, bool seasonPack);

Result<dupechecking::SearchResult> SearchBT(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                            const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::bt
