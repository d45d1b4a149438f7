/*
 * Searches GPW for torrents that already exist for a film, asking the site's JSON API by IMDb id,
 * and turns each object in the reply into an entry with a readable name. A missing key, a missing
 * IMDb id or a failed request gives a skipped search with its reason. A reply that arrives but
 * holds nothing usable gives an ordinary result with no entries.
 */
#include "trackers/impl/gpw/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::gpw {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

namespace {

class gpwHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("GPW", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    if (meta.ExternalIDs.IMDBID == 0) return skipSearch("missing imdb id for GPW dupe search");
    commonhttp::SearchQuery q{
        {"api_key", {key.key}}, {"action", {"torrent"}}, {"imdbID", {"tt" + std::to_string(meta.ExternalIDs.IMDBID)}}};
    auto resp = commonhttp::GetJSON(ctx, *http_, siteBaseURL("GPW", cfg_) + "/api.php", q, {});
    if (!resp || resp->status < 200 || resp->status > 299) return skipSearch("GPW search failed");
    SearchResult out;
    // The body carries a status of its own besides the HTTP one checked above; any value but 200
    // here ends in an empty result, not a skip.
    if (commonhttp::IntFromAny(commonhttp::MemberOf(resp->value, "status")) != 200) return out;
    const json::Value& list = commonhttp::MemberOf(resp->value, "response");
    if (!list.is_array()) return out;
    for (const json::Value& t : list) {
      if (!t.is_object()) continue;
      std::vector<std::string> parts;
      for (const char* k : {"Name", "Year", "Resolution", "Source", "Processing", "RemasterTitle", "Codec"}) {
        parts.push_back(commonhttp::StringFromAny(commonhttp::MemberOf(t, k)));
      }
      api::DupeEntry e;
      // Fields drops the empty pieces, so a blank field leaves no double space: "Encode", "",
      // "x264" becomes "Encode x264".
      e.Name = strings::Join(strings::Fields(strings::Join(parts, " ")), " ");
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<gpwHandler>(deps); }

}  // namespace pomex::trackers::impl::gpw
