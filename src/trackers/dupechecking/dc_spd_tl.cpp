/*
 * Searches DC, SPD and TL through their JSON listings, and answers for TVC and BHDTV without any
 * request. The three real searches follow one path: check the credential, choose the query, send
 * it, and turn the reply's list into entries with links on the same origin. Missing input and
 * failed requests come back as a result with a skip note, not as an error, so a caller has to read
 * the notes to tell "no dupes" from "not searched".
 */
#include "base/strings.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/site_handler.h"
#include "web/url.h"

namespace pomex::trackers::dupechecking {

namespace {

// The objects of a JSON list as entries; idKey names the torrent id, link builds the page address.
std::vector<api::DupeEntry> jsonListEntries(const json::Value& list, std::string_view idKey,
                                            const std::function<std::string(const std::string&)>& link) {
  std::vector<api::DupeEntry> out;
  // A reply that is not a list gives no entries and no note, so the search counts as done with
  // nothing found.
  if (!list.is_array()) return out;
  for (const json::Value& t : list) {
    // Stray items are passed over one at a time: [{"id":1,...},3] still yields one entry.
    if (!t.is_object()) continue;
    api::DupeEntry e;
    e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(t, "name"));
    e.ID = commonhttp::StringFromAny(commonhttp::MemberOf(t, idKey));
    // The link is built from the id read just above, so the order of these two lines matters.
    e.Link = link(e.ID);
    // A size may be a number or numeric text: "77" gives 77 bytes, while "x" leaves the size
    // unknown.
    setSizeFromAny(e, commonhttp::MemberOf(t, "size"));
    out.push_back(std::move(e));
  }
  return out;
}

bool okStatus(int status) { return status >= 200 && status <= 299; }

class dcHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    // The credential is checked before the release, so a tracker without a key reports that first
    // and sends nothing.
    auto key = trackerCfgWithAPIKey("DC", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    if (meta.ExternalIDs.IMDBID == 0) return skipSearch("missing imdb id for DC dupe search");
    std::string origin = siteBaseURL("DC", cfg_);
    // The IMDb number goes out with its tt prefix and no zero padding, so 123456 becomes tt123456.
    auto resp = commonhttp::GetJSONAny(ctx, *http_, origin + "/api/v1/torrents",
                                       {{"searchText", {"tt" + std::to_string(meta.ExternalIDs.IMDBID)}}},
                                       {{"X-API-KEY", key.key}});
    // The transport result is tested first, because resp->status can be read only when there is a
    // response.
    if (!resp || !okStatus(resp->status)) return skipSearch("DC search failed");
    return SearchResult{
        jsonListEntries(resp->value, "id", [&](const std::string& id) { return origin + "/torrent/" + id + "/"; }), {}};
  }
};

class spdHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("SPD", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    commonhttp::SearchQuery q;
    std::string title(strings::TrimSpace(meta.Release.Title));
    // The IMDb id is preferred and the title is used only without one, so the query never carries
    // both. Here the id is bare digits, without the tt prefix.
    if (meta.ExternalIDs.IMDBID != 0) {
      q["imdbId"] = {std::to_string(meta.ExternalIDs.IMDBID)};
    } else if (!title.empty()) {
      q["search"] = {title};
    } else {
      return skipSearch("missing imdb/title for SPD dupe search");
    }
    std::string origin = siteBaseURL("SPD", cfg_);
    auto resp = commonhttp::GetJSONAny(ctx, *http_, origin + "/api/torrent", q,
                                       {{"accept", "application/json"}, {"Authorization", key.key}});
    if (!resp || !okStatus(resp->status)) return skipSearch("SPD search failed");
    return SearchResult{
        jsonListEntries(resp->value, "id", [&](const std::string& id) { return origin + "/browse/" + id + "/"; }), {}};
  }
};

class tlHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    // The passkey is a precondition only; the request below does not send it.
    if (!trackerCfgWithPasskey("TL", cfg_).found) return skipSearch("missing passkey for tracker");
    std::string title(strings::TrimSpace(meta.Release.Title));
    if (title.empty()) title = std::string(strings::TrimSpace(meta.ReleaseName));
    if (title.empty()) return skipSearch("missing title for TL dupe search");
    std::string origin = siteBaseURL("TL", cfg_);
    // The title becomes one path segment, so it has to be escaped: "Alpha Beta/Gamma" becomes
    // Alpha%20Beta%2FGamma, and the slash does not split the path.
    auto resp = commonhttp::GetJSON(ctx, *http_, origin + "/torrents/browse/list/query/" + web::PathEscape(title), {},
                                    {{"Accept", "application/json"}});
    // An object without members, such as {}, counts as a failed search. An object whose
    // torrentList is not a list passes this test and gives an empty result.
    if (!resp || !okStatus(resp->status) || !hasMembers(resp->value)) return skipSearch("TL search failed");
    return SearchResult{jsonListEntries(commonhttp::MemberOf(resp->value, "torrentList"), "fid",
                                        [&](const std::string& id) { return origin + "/torrent/" + id; }),
                        {}};
  }
};

// Each outcome is a skip; the release only decides which reason is given.
class tvcHandler final : public searchHandler {
 public:
  Result<SearchResult> Search(const Context&, const api::PreparedMetadata& meta, const std::string&) const override {
    // Any resolution text containing 2160 matches. The type is compared without regard to case but
    // untrimmed, so "remux" matches and "REMUX " gets the general reason below.
    if (strings::Contains(strings::ToLower(strings::TrimSpace(meta.Release.Resolution)), "2160") ||
        strings::EqualFold(meta.Type, "REMUX") || !strings::TrimSpace(meta.DiscType).empty()) {
      return skipSearch("TVC disallows UHD/disc/remux content");
    }
    return skipSearch("TVC dupe search currently unavailable; manual check required");
  }
};

class bhdtvHandler final : public searchHandler {
 public:
  Result<SearchResult> Search(const Context&, const api::PreparedMetadata&, const std::string&) const override {
    // One placeholder entry stands in for the result, so the manual check shows up among the
    // dupes. The note lacks the "skip: " prefix, so parseSkipReason does not take it for a skip.
    return SearchResult{stringsToDupeEntries({"Dupes must be checked Manually"}),
                        {"BHDTV API dupe search is not available; manual check required"}};
  }
};

}  // namespace

HandlerPtr newDCHandler(const HandlerDeps& deps) { return std::make_shared<dcHandler>(deps); }
HandlerPtr newSPDHandler(const HandlerDeps& deps) { return std::make_shared<spdHandler>(deps); }
HandlerPtr newTLHandler(const HandlerDeps& deps) { return std::make_shared<tlHandler>(deps); }
// The last two handlers send no requests, so they are built without the deps.
HandlerPtr newTVCHandler(const HandlerDeps&) { return std::make_shared<tvcHandler>(); }
HandlerPtr newBHDTVHandler(const HandlerDeps&) { return std::make_shared<bhdtvHandler>(); }

}  // namespace pomex::trackers::dupechecking
