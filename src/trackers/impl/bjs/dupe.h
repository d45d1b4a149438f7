// The BJS search: the torrent browser by IMDb id, with the season and resolution header rows
// carried from row to row to keep only the torrents that can collide with the release.
#pragma once

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::bjs {

struct bjsRowContext {
  std::string season, resolution, episode;
  bool seasonPack = false;
};

bool updateBJSContext(const web::HTMLNode& row, bjsRowContext& ctx);
bool shouldProcessBJSRow(const bjsRowContext& ctx, const api::PreparedMetadata& m);
std::string bjsTorrentIDFromLink(const web::HTMLNode& anchor);
api::DupeEntry bjsEntryFromRow(std::string_view base, const web::HTMLNode& row);
std::vector<api::DupeEntry> extractBJSResults(std::string_view base, const web::HTMLNode& root,
                                              const api::PreparedMetadata& m);

Result<dupechecking::SearchResult> SearchBJS(const Context& ctx, const dupechecking::siteSearchEnv& env,
                                             const api::PreparedMetadata& m);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::bjs
