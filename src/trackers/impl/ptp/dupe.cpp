/*
 * Searches PTP for existing torrents of the same title and quality class. The handler makes two
 * requests with the same credentials: the first turns the IMDb id into a group id, the second
 * lists that group's torrents, which are then filtered and turned into entries. A search that
 * can't be carried out is reported as skipped with a reason, whereas a title without a group gives
 * an ordinary empty result.
 */
#include "trackers/impl/ptp/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::ptp {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::isSDResolution;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

namespace {

// Maps a resolution to the wording compared with a torrent's Quality member. For example, "2160p"
// gives Ultra High Definition; what neither test recognises counts as High Definition.
std::string ptpQualityClass(std::string_view resolution) {
  std::string r = strings::ToLower(strings::TrimSpace(resolution));
  if (strings::Contains(r, "2160") || strings::Contains(r, "4320") || strings::Contains(r, "8640")) {
    return "Ultra High Definition";
  }
  if (isSDResolution(r)) return "Standard Definition";
  return "High Definition";
}

class ptpHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    // Settings and IMDb id are checked before the first request, so an unusable setup costs no
    // network traffic.
    auto [tc, found] = trackerCfg("PTP", cfg_);
    std::string user(strings::TrimSpace(tc.PTPAPIUser)), key(strings::TrimSpace(tc.PTPAPIKey));
    if (!found || user.empty() || key.empty()) return skipSearch("missing ApiUser/ApiKey for tracker");
    if (meta.ExternalIDs.IMDBID == 0) return skipSearch("missing imdb id for PTP dupe search");
    commonhttp::HeaderMap headers{{"ApiUser", user}, {"ApiKey", key}};
    std::string url = siteBaseURL("PTP", cfg_) + "/torrents.php";

    auto group =
        commonhttp::GetJSON(ctx, *http_, url, {{"imdb", {"tt" + std::to_string(meta.ExternalIDs.IMDBID)}}}, headers);
    if (!group || !hasMembers(group->value)) return skipSearch("PTP group search failed");
    std::string groupID;
    const json::Value& movies = commonhttp::MemberOf(group->value, "Movies");
    if (movies.is_array() && !movies.empty() && movies[0].is_object())
      groupID = commonhttp::StringFromAny(commonhttp::MemberOf(movies[0], "GroupId"));
    // The top-level id is only a fallback for a reply whose first movie has none.
    if (groupID.empty()) groupID = commonhttp::StringFromAny(commonhttp::MemberOf(group->value, "GroupId"));
    // The lookup worked but named no group, so there is nothing to compare with; this is not a
    // skip.
    if (groupID.empty()) return SearchResult{};

    auto torrents = commonhttp::GetJSON(ctx, *http_, url, {{"id", {groupID}}}, headers);
    if (!torrents || !hasMembers(torrents->value)) return skipSearch("PTP torrent search failed");
    std::string quality = ptpQualityClass(meta.Release.Resolution);
    SearchResult out;
    const json::Value& list = commonhttp::MemberOf(torrents->value, "Torrents");
    if (!list.is_array()) return out;
    for (const json::Value& t : list) {
      if (!t.is_object()) continue;
      std::string q = commonhttp::StringFromAny(commonhttp::MemberOf(t, "Quality"));
      // A torrent without a Quality value is kept, since it can't be ruled out; only a stated,
      // different class is dropped.
      if (!q.empty() && !strings::EqualFold(q, quality)) continue;
      api::DupeEntry e;
      // Resolution "1080p" and name "Film" give "[1080p] Film"; trimming removes the trailing
      // space when the name is empty.
      e.Name =
          std::string(strings::TrimSpace("[" + commonhttp::StringFromAny(commonhttp::MemberOf(t, "Resolution")) + "] " +
                                         commonhttp::StringFromAny(commonhttp::MemberOf(t, "ReleaseName"))));
      e.ID = commonhttp::StringFromAny(commonhttp::MemberOf(t, "Id"));
      // Built from the ID set just above, so that assignment has to come first.
      e.Link = siteBaseURL("PTP", cfg_) + "/torrents.php?torrentid=" + e.ID;
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<ptpHandler>(deps); }

}  // namespace pomex::trackers::impl::ptp
