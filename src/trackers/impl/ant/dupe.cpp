/*
 * Searches ANT for releases that may duplicate the one being prepared and turns the JSON reply
 * into entries for the shared duplicate filter. NewDupeSearch hands out the handler, whose Search
 * picks one external id, sends a single request and maps each item of the wanted resolution. A
 * missing key or id and a failed request come back as a skip with a reason, whereas a valid reply
 * without an item list is an empty result. DupeFilterRules supplies the filter setting that
 * differs for this tracker.
 */
#include "trackers/impl/ant/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::ant {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

namespace {

class antHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("ANT", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    commonhttp::SearchQuery q{{"t", {"search"}}, {"o", {"json"}}};
    // Only one id is sent, and TMDB wins when both are known; zero means the id is unknown.
    if (meta.ExternalIDs.TMDBID != 0) {
      q["tmdb"] = {std::to_string(meta.ExternalIDs.TMDBID)};
    } else if (meta.ExternalIDs.IMDBID != 0) {
      q["imdb"] = {std::to_string(meta.ExternalIDs.IMDBID)};
    } else {
      return skipSearch("missing tmdb/imdb id for ANT dupe search");
    }
    auto resp =
        commonhttp::GetJSON(ctx, *http_, siteBaseURL("ANT", cfg_) + "/api.php", q,
                            {{"User-Agent", std::string(commonhttp::kSearchUserAgent)}, {"X-API-Key", key.key}});
    if (!resp) return skipSearch("ANT request failed");
    // The reply must be a JSON value with members as well as a 2xx status, since the code below
    // reads it as an object.
    if (resp->status < 200 || resp->status > 299 || !hasMembers(resp->value)) return skipSearch("ANT search failed");
    SearchResult out;
    const json::Value& items = commonhttp::MemberOf(resp->value, "item");
    if (!items.is_array()) return out;
    std::string res = strings::ToLower(strings::TrimSpace(meta.Release.Resolution));
    for (const json::Value& it : items) {
      if (!it.is_object()) continue;
      // A release without a resolution keeps every item. Otherwise case is ignored, so "1080P"
      // matches "1080p", and an item that names no resolution is dropped.
      if (!res.empty() && strings::ToLower(commonhttp::StringFromAny(commonhttp::MemberOf(it, "resolution"))) != res)
        continue;
      api::DupeEntry e;
      const json::Value& files = commonhttp::MemberOf(it, "files");
      if (files.is_array()) {
        for (const json::Value& f : files) {
          if (!f.is_object()) continue;
          std::string n = commonhttp::StringFromAny(commonhttp::MemberOf(f, "name"));
          if (!n.empty()) e.Files.push_back(n);
        }
      }
      e.FileCount = commonhttp::IntFromAny(commonhttp::MemberOf(it, "fileCount"));
      // A zero count falls back to the number of named files collected above, so this must follow
      // the file loop.
      if (e.FileCount == 0 && files.is_array()) e.FileCount = static_cast<int64_t>(e.Files.size());
      e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(it, "fileName"));
      // Without a fileName the entry takes the name of its first listed file.
      if (e.Name.empty() && !e.Files.empty()) e.Name = e.Files.front();
      e.Link = commonhttp::StringFromAny(commonhttp::MemberOf(it, "guid"));
      // The link arrives with HTML-escaped ampersands; left that way, every query parameter after
      // the first would get a wrong name.
      e.Download = strings::ReplaceAll(commonhttp::StringFromAny(commonhttp::MemberOf(it, "link")), "&amp;", "&");
      setSizeFromAny(e, commonhttp::MemberOf(it, "size"));
      const json::Value& flags = commonhttp::MemberOf(it, "flags");
      if (flags.is_array()) {
        for (const json::Value& f : flags) {
          std::string s = commonhttp::StringFromAny(f);
          if (!s.empty()) e.Flags.push_back(s);
        }
      }
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<antHandler>(deps); }

dupechecking::FilterRules DupeFilterRules() {
  dupechecking::FilterRules rules;
  rules.dvIsHDR = true;
  return rules;
}

}  // namespace pomex::trackers::impl::ant
