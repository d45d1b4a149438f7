/*
 * Looks for possible duplicates of a release by asking DC's JSON API for its IMDb id.
 * NewDupeSearch hands out the handler, whose Search first makes sure that a key and an id exist,
 * then sends the request and turns the JSON list into entries linked to torrent pages. A missing
 * value or a failed request ends in a skip note instead of an error.
 */
#include "trackers/impl/dc/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::dc {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::jsonListEntries;
using dupechecking::okStatus;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

namespace {

class dcHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("DC", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    if (meta.ExternalIDs.IMDBID == 0) return skipSearch("missing imdb id for DC dupe search");
    std::string origin = siteBaseURL("DC", cfg_);
    auto resp = commonhttp::GetJSONAny(ctx, *http_, origin + "/api/v1/torrents",
                                       {{"searchText", {"tt" + std::to_string(meta.ExternalIDs.IMDBID)}}},
                                       {{"X-API-KEY", key.key}});
    // The response is tested before its status is read, and both kinds of failure share one note.
    if (!resp || !okStatus(resp->status)) return skipSearch("DC search failed");
    return SearchResult{
        jsonListEntries(resp->value, "id", [&](const std::string& id) { return origin + "/torrent/" + id + "/"; }), {}};
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<dcHandler>(deps); }

}  // namespace pomex::trackers::impl::dc
