/*
 * Finds releases already on the site through its JSON API, searching by IMDb id or, without one,
 * by the trimmed title. A missing key, nothing to search by and a failed request each give a skip
 * note instead of an error. The checks that need no network come first, so those skips send no
 * request.
 */
#include "trackers/impl/spd/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::spd {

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

class spdHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("SPD", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    commonhttp::SearchQuery q;
    std::string title(strings::TrimSpace(meta.Release.Title));
    if (meta.ExternalIDs.IMDBID != 0) {
      // The id goes as a bare number, without "tt" or padding: 123456 is sent as "123456".
      q["imdbId"] = {std::to_string(meta.ExternalIDs.IMDBID)};
    } else if (!title.empty()) {
      q["search"] = {title};
    } else {
      return skipSearch("missing imdb/title for SPD dupe search");
    }
    std::string origin = siteBaseURL("SPD", cfg_);
    auto resp = commonhttp::GetJSONAny(ctx, *http_, origin + "/api/torrent", q,
                                       {{"accept", "application/json"}, {"Authorization", key.key}});
    // The null test must come first, because the status is read through resp.
    if (!resp || !okStatus(resp->status)) return skipSearch("SPD search failed");
    // Each link is built from the entry's id: 2 becomes origin + "/browse/2/".
    return SearchResult{
        jsonListEntries(resp->value, "id", [&](const std::string& id) { return origin + "/browse/" + id + "/"; }), {}};
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<spdHandler>(deps); }

}  // namespace pomex::trackers::impl::spd
