/*
 * Asks ANT's JSON API for entries of the same film and turns the reply into dupe entries. Search
 * sends one request by TMDB or IMDb id, keeps the items of the wanted resolution and fills an
 * entry from each. A missing key or id, a failed request or a bad status ends in a skip with its
 * reason, not an error.
 */
#include "base/strings.h"
#include "dupechecking/handlers.h"
#include "dupechecking/site_handler.h"

namespace pomex::dupechecking {

namespace {

class antHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta, const std::string&) const override {
    auto key = trackerCfgWithAPIKey("ANT", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    Query q{{"t", {"search"}}, {"o", {"json"}}};
    // Zero means no id. TMDB is preferred, and IMDb is used only when it is absent.
    if (meta.ExternalIDs.TMDBID != 0) {
      q["tmdb"] = {std::to_string(meta.ExternalIDs.TMDBID)};
    } else if (meta.ExternalIDs.IMDBID != 0) {
      q["imdb"] = {std::to_string(meta.ExternalIDs.IMDBID)};
    } else {
      return skipSearch("missing tmdb/imdb id for ANT dupe search");
    }
    auto resp = doJSONGet(ctx, *http_, siteBaseURL("ANT", cfg_) + "/api.php", q,
                          {{"User-Agent", std::string(kSiteUserAgent)}, {"X-API-Key", key.key}});
    if (!resp) return skipSearch("ANT request failed");
    if (resp->status < 200 || resp->status > 299 || !hasMembers(resp->value)) return skipSearch("ANT search failed");
    SearchResult out;
    const json::Value& items = memberOf(resp->value, "item");
    // A reply without an item array counts as a search that found nothing, not as a skip.
    if (!items.is_array()) return out;
    std::string res = strings::ToLower(strings::TrimSpace(meta.Release.Resolution));
    for (const json::Value& it : items) {
      if (!it.is_object()) continue;
      // With no resolution on the release, nothing is filtered out.
      if (!res.empty() && strings::ToLower(stringFromAny(memberOf(it, "resolution"))) != res) continue;
      api::DupeEntry e;
      const json::Value& files = memberOf(it, "files");
      if (files.is_array()) {
        for (const json::Value& f : files) {
          if (!f.is_object()) continue;
          std::string n = stringFromAny(memberOf(f, "name"));
          if (!n.empty()) e.Files.push_back(n);
        }
      }
      e.FileCount = intFromAny(memberOf(it, "fileCount"));
      // The fallback counts the names kept above, so files without a name are not included.
      if (e.FileCount == 0 && files.is_array()) e.FileCount = static_cast<int64_t>(e.Files.size());
      e.Name = stringFromAny(memberOf(it, "fileName"));
      if (e.Name.empty() && !e.Files.empty()) e.Name = e.Files.front();
      e.Link = stringFromAny(memberOf(it, "guid"));
      // Undoes HTML escaping, so "x=1&amp;y=2" becomes "x=1&y=2".
      e.Download = strings::ReplaceAll(stringFromAny(memberOf(it, "link")), "&amp;", "&");
      setSizeFromAny(e, memberOf(it, "size"));
      const json::Value& flags = memberOf(it, "flags");
      if (flags.is_array()) {
        for (const json::Value& f : flags) {
          std::string s = stringFromAny(f);
          if (!s.empty()) e.Flags.push_back(s);
        }
      }
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr newANTHandler(const HandlerDeps& deps) { return std::make_shared<antHandler>(deps); }

}  // namespace pomex::dupechecking
