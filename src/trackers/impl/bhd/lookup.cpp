// The lookup over the site's torrents API (the key in its path), by torrent id or release name.
#include "trackers/impl/bhd/lookup.h"

#include <tuple>

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::impl::bhd {

namespace {
using trackerdata::djson;
// Splits the site's tmdb_id into a category and a number, after trimming and lower-casing.
// "movie/603" gives {"MOVIE", 603} and "tv/603" gives {"TV", 603}; a bare "603" keeps the number
// but leaves the category empty. Empty text and "0" both mean no id.
std::pair<std::string, int64_t> parseBHDTMDB(const djson* v) {
  using namespace trackerdata;
  std::string t = strings::ToLower(strings::TrimSpace(StringValue(v)));
  if (t.empty() || t == "0") return {"", 0};
  // IntValue takes a pointer to a JSON value, so the digits after the prefix are wrapped in a
  // local one that lives through the call.
  auto num = [](std::string_view s) {
    djson text = std::string(s);
    return IntValue(&text);
  };
  if (strings::HasPrefix(t, "tv/")) return {"TV", num(t.substr(3))};
  if (strings::HasPrefix(t, "movie/")) return {"MOVIE", num(t.substr(6))};
  return {"", num(t)};
}

// Takes the first entry of "results", or the single "result" object when that list is missing, not
// an array or empty. A non-empty list whose first entry is not an object ends the search: "result"
// is not tried then.
std::optional<djson> bhdFirst(const djson& answer) {
  using namespace trackerdata;
  const djson* results = Member(answer, "results");
  if (results != nullptr && results->is_array() && !results->empty()) {
    if ((*results)[0].is_object()) return (*results)[0];
    return std::nullopt;
  }
  const djson* result = Member(answer, "result");
  if (result != nullptr && result->is_object()) return *result;
  return std::nullopt;
}

// The site's answer when it says it succeeded.
pomex::Result<std::optional<djson>> bhdRequest(const trackerdata::Client::Impl& c, const Context& ctx,
                                               const std::string& endpoint, const djson& body,
                                               const std::vector<std::string>& secrets) {
  using namespace trackerdata;
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, PostJSON(c, ctx, "bhd", endpoint, body, secrets));
  if (!answer) return answer;
  const djson* success = Member(*answer, "success");
  // A refusal becomes an empty optional rather than an error, so LookupTorrent answers with an
  // empty result. A "success" member that is absent or not a boolean does not count as a refusal;
  // only a plain false does.
  if (IntValue(Member(*answer, "status_code")) == 0 ||
      (success != nullptr && success->is_boolean() && !success->get<bool>())) {
    return std::optional<djson>();
  }
  return answer;
}
}  // namespace

pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q) {
  using namespace trackerdata;
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "BHD");
  if (tc == nullptr) return LookupResult{};
  std::string key = Trimmed(tc->APIKey);
  std::string rss = Trimmed(tc->BhdRSSKey);
  // Both keys are required even for a lookup by id, which sends no rsskey. With 24 characters in
  // either one, the lookup ends here and nothing is sent.
  if (key.size() < kMinLookupKeyChars || rss.size() < kMinLookupKeyChars) return LookupResult{};
  // The key sits in the URL path: every error text masks it (and the RSS key).
  const std::vector<std::string> secrets{key, rss};
  std::string endpoint = std::string(strings::TrimRight(q.url, "/")) + "/" + key;
  std::string id = Trimmed(q.torrentID);
  djson body = djson::object();
  if (!id.empty()) {
    body["action"] = "details";
    body["torrent_id"] = id;
  } else {
    body["action"] = "search";
    body["rsskey"] = rss;
    if (IsFolderOrDisc(*q.meta)) {
      body["folder_name"] = pathutil::Base(q.meta->SourcePath);
    } else {
      std::string file = Trimmed(q.fileName);
      // With neither an id nor a name there is nothing to search by, so no request is made.
      if (file.empty()) return LookupResult{};
      body["file_name"] = file;
    }
  }
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, bhdRequest(c, ctx, endpoint, body, secrets));
  if (!answer) return LookupResult{};
  std::optional<djson> torrent = bhdFirst(*answer);
  if (!torrent) return LookupResult{};
  LookupResult r;
  r.TrackerID = std::string(q.torrentID);
  r.IMDBID = IMDBFromAny(Member(*torrent, "imdb_id"));
  std::tie(r.Category, r.TMDBID) = parseBHDTMDB(Member(*torrent, "tmdb_id"));
  std::string text = StringValue(Member(*torrent, "description"));
  // A description of "1" stands for text that has to be asked for separately, by the id in the
  // answer or else the requested one. The marker is cleared first, so a failed second request
  // leaves an empty description and the ids already read are still returned.
  if (text == "1") {
    std::string descID = StringValue(Member(*torrent, "id"));
    if (descID.empty()) descID = id;
    text.clear();
    if (!descID.empty()) {
      djson req = {{"action", "description"}, {"torrent_id", descID}};
      auto got = bhdRequest(c, ctx, endpoint, req, secrets);
      if (got && *got) text = StringValue(Member(**got, "result"));
    }
  }
  if (!q.onlyID || q.keepImages) {
    CleanedDescription cleaned = CleanFor(c, "BHD", text, q.meta->DiscType);
    if (!q.onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (q.keepImages) r.Images = cleaned.Images;
    // Blank after a search by name, where the caller had no id to give; the answer's own id fills
    // it.
    if (strings::TrimSpace(r.TrackerID).empty()) r.TrackerID = StringValue(Member(*torrent, "id"));
  }
  return r;
}

std::string LookupURL(const config::Config& cfg) { return trackerdata::SiteLookupURL(cfg, "BHD", "/api/torrents/"); }

}  // namespace pomex::trackers::impl::bhd
