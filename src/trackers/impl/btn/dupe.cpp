/*
 * Searches BTN for existing uploads of a TV release with one JSON-RPC call and turns each torrent
 * object in the reply into a dupe entry. Search first rules out a missing token and a release that
 * is not TV, then builds a query from the first key the metadata has: BTN id, IMDb id, TVDB id,
 * then title. A call that fails becomes a skipped search with a reason, while a reply without
 * torrents is an empty result. Settings and HTTP client come from the base class, and the handler
 * adds no state of its own.
 */
#include "trackers/impl/btn/dupe.h"

#include "base/strings.h"
#include "config/tracker_defaults.h"
#include "endpoints/endpoints.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/jsonrpc.h"

namespace pomex::trackers::impl::btn {

using dupechecking::firstPresent;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::leftPad;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;

namespace {

inline constexpr int64_t kBTNSearchLimit = 50;

// The second category is read only when the first is blank. So " tv " passes, but "MOVIE" fails
// even when the other one says "TV".
bool isBTNTVMeta(const api::PreparedMetadata& meta) {
  std::string c = strings::ToUpper(strings::TrimSpace(meta.ExternalIDs.Category));
  if (c.empty()) c = strings::ToUpper(strings::TrimSpace(meta.DarodIrarCategory));
  return c == "TV";
}

// Keys are compared trimmed and without regard to case, so " btn " and "BTN" both count. A blank
// value does not end the loop, as another matching key may still hold an id.
std::string btnTrackerID(const api::PreparedMetadata& meta) {
  for (const auto& [k, v] : meta.TrackerIDs) {
    if (strings::EqualFold(strings::TrimSpace(k), "BTN")) {
      std::string id(strings::TrimSpace(v));
      if (!id.empty()) return id;
    }
  }
  return "";
}

// The candidates are views into the metadata, and just the chosen one is copied out. The file and
// release names come last because they carry more than the title.
std::string btnSearchTitle(const api::PreparedMetadata& meta) {
  std::vector<std::string_view> candidates = {meta.Release.Title};
  if (meta.ExternalMetadata.TVDB) {
    candidates.push_back(meta.ExternalMetadata.TVDB->Name);
    candidates.push_back(meta.ExternalMetadata.TVDB->NameEnglish);
  }
  if (meta.ExternalMetadata.TVmaze) candidates.push_back(meta.ExternalMetadata.TVmaze->Name);
  candidates.push_back(meta.Filename);
  candidates.push_back(meta.ReleaseName);
  for (std::string_view c : candidates) {
    std::string_view t = strings::TrimSpace(c);
    if (!t.empty()) return std::string(t);
  }
  return "";
}

std::vector<std::string> btnFlags(const json::Value& t) {
  std::vector<std::string> out;
  // HDR and Dolby Vision are looked up under several spellings, and each gives at most one flag.
  for (const json::Value* v :
       {&firstPresent(t, {"HDR", "hdr"}), &firstPresent(t, {"DolbyVision", "dolbyVision", "DV", "dv"})}) {
    std::string s = strings::ToUpper(commonhttp::StringFromAny(*v));
    // Plain yes/no values name no format, so they add nothing: HDR "hdr10" gives "HDR10", while DV
    // "1" gives no flag.
    if (s.empty() || s == "0" || s == "1" || s == "NO" || s == "YES" || s == "TRUE" || s == "FALSE") continue;
    out.push_back(s);
  }
  return out;
}

std::string firstNonEmptyText(std::initializer_list<std::string> texts) {
  for (const std::string& t : texts) {
    if (!t.empty()) return t;
  }
  return "";
}

class btnHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    std::string token(strings::TrimSpace(config::ResolveTrackerAPIToken(cfg_, "BTN")));
    if (token.empty()) return skipSearch("missing api_key for tracker");
    if (!isBTNTVMeta(meta)) return skipSearch("BTN only supports TV dupe search");
    json::Value search = json::Value::object();
    // One key is sent, not a combination: with a BTN id present, the IMDb and TVDB ids and the
    // title stay out of the query.
    if (std::string id = btnTrackerID(meta); !id.empty()) {
      search["id"] = id;
    } else if (meta.ExternalIDs.IMDBID != 0) {
      search["imdb"] = meta.ExternalIDs.IMDBID > 0 ? "tt" + leftPad(meta.ExternalIDs.IMDBID, 7) : "";
    } else if (meta.ExternalIDs.TVDBID != 0) {
      search["tvdb"] = meta.ExternalIDs.TVDBID;
    } else if (std::string title = btnSearchTitle(meta); !title.empty()) {
      search["searchstr"] = title;
    } else {
      return skipSearch("missing btn/imdb/tvdb id and title for BTN dupe search");
    }
    namespace kit = trackers::impl::commonhttp;
    kit::JSONRPCCall call;
    // Trimming before adding the slash leaves exactly one at the end, however many the configured
    // base has.
    call.url = std::string(strings::TrimRight(endpoints::Base("btn_api"), "/")) + "/";
    call.id = "pomex-btn-search";
    call.method = "getTorrentsSearch";
    call.secrets = {token};
    call.max_reply_bytes = commonhttp::kMaxSearchResponseBytes;
    auto reply = kit::CallJSONRPC(ctx, call, json::Value::array({token, search, kBTNSearchLimit}), http_.get());
    if (!reply) {
      // A refusing status or a reply of the wrong shape means the site did answer; other failed
      // steps are reported as a failed request.
      auto step = kit::FailedJSONRPCStep(reply.error());
      bool answered = step == kit::JSONRPCStep::kStatus || step == kit::JSONRPCStep::kShape;
      return skipSearch(answered ? "BTN search failed" : "BTN request failed");
    }
    // An error object from the API ends as an empty result without a skip note, unlike the
    // failures above.
    if (hasMembers(commonhttp::MemberOf(reply->Document(), "error"))) return SearchResult{};
    const json::Value& result = commonhttp::MemberOf(reply->Document(), "result");
    if (!hasMembers(result)) return SearchResult{};
    SearchResult out;
    const json::Value& torrents = commonhttp::MemberOf(result, "torrents");
    if (!torrents.is_object()) return out;
    std::string site = siteBaseURL("BTN", cfg_);
    // The torrents are keyed by their id, so the id comes from the key and not from a member.
    // Values that are not objects are passed over without failing the search.
    for (const auto& [rawID, t] : torrents.items()) {
      if (!t.is_object()) continue;
      std::string id(strings::TrimSpace(rawID));
      api::DupeEntry e;
      // The id is the last resort, so an entry whose name members are all blank can still be told
      // apart.
      e.Name = firstNonEmptyText({commonhttp::StringFromAny(firstPresent(t, {"ReleaseName", "releaseName"})),
                                  commonhttp::StringFromAny(firstPresent(t, {"SceneName", "Name", "name"})),
                                  commonhttp::StringFromAny(firstPresent(t, {"Series", "series"})), id});
      e.ID = id;
      std::string group = commonhttp::StringFromAny(firstPresent(t, {"GroupID", "groupId"}));
      // The page address needs both the group and the torrent id; with either one blank the link
      // stays empty.
      if (!group.empty() && !id.empty()) e.Link = site + "/torrents.php?id=" + group + "&torrentid=" + id;
      e.Res = commonhttp::StringFromAny(firstPresent(t, {"Resolution", "resolution"}));
      e.Type = commonhttp::StringFromAny(firstPresent(t, {"Source", "source", "Type", "type"}));
      setSizeFromAny(e, firstPresent(t, {"Size", "size"}));
      e.Flags = btnFlags(t);
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<btnHandler>(deps); }

}  // namespace pomex::trackers::impl::btn
