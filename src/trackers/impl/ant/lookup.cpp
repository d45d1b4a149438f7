// The lookup over the site's torrent API, searched by file name.
#include "trackers/impl/ant/lookup.h"

#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::impl::ant {

namespace {
using trackerdata::djson;
constexpr std::string_view kLookupUserAgent = "pomex";
}  // namespace

// Finds the IMDb and TMDB ids of a release from its file name. An empty result means there was
// nothing to ask or nothing matched, including a non-2xx status; errors are kept for a failed
// request and an unreadable reply.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q) {
  using namespace trackerdata;
  if (!strings::TrimSpace(q.meta->DiscType).empty()) return LookupResult{};
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "ANT");
  std::string file = Trimmed(q.fileName);
  if (tc == nullptr || strings::TrimSpace(tc->APIKey).empty() || file.empty()) return LookupResult{};
  std::string key = Trimmed(tc->APIKey);
  httpclient::Request req =
      httpclient::Request::Get(WithQuery(std::string(q.url), {{"t", "search"}, {"filename", file}, {"o", "json"}}));
  req.headers.Set("User-Agent", std::string(kLookupUserAgent));
  req.headers.Set("X-Api-Key", key);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, {key});
  if (!resp) return Unexpected(Errorf("trackerdata: ant request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) return LookupResult{};
  djson body;
  try {
    body = djson::parse(resp->body);
    const djson* items = Member(body, "item");
    // Thrown inside the try so that a wrongly typed "item" is reported as a decode error like
    // broken JSON. A missing or null one passes and ends as an empty result below.
    if (items != nullptr && !items->is_null() && !items->is_array()) throw std::runtime_error("item is not a list");
  } catch (const std::exception& e) {
    return Unexpected(Errorf("trackerdata: ant decode: %w", errors::New(pomex::json::ParseErrorText(e))));
  }
  const djson* items = Member(body, "item");
  if (items == nullptr || !items->is_array() || items->empty()) return LookupResult{};
  // Points into body, which therefore has to stay unchanged until the ids are read.
  const djson* match = nullptr;
  // A single result is taken without comparing names; the comparison only serves to choose among
  // several.
  if (items->size() == 1) {
    match = &(*items)[0];
  } else {
    // Lower-cased and without its extension, so "Movie.2020.mkv" becomes "movie.2020" and also
    // matches a listed "MOVIE.2020.MP4".
    std::string target = strings::ToLower(strings::TrimSpace(TrimExt(file)));
    for (const djson& item : *items) {
      const djson* files = Member(item, "files");
      if (files == nullptr || !files->is_array()) continue;
      for (const djson& f : *files) {
        std::string name = strings::ToLower(strings::TrimSpace(StringValue(Member(f, "name"))));
        if (name.empty()) continue;
        if (strings::EqualFold(name, file) || TrimExt(name) == target) {
          match = &item;
          break;
        }
      }
      // The inner break leaves only the file loop; this one stops at the first matching item, so
      // later matches are not considered.
      if (match != nullptr) break;
    }
  }
  if (match == nullptr) return LookupResult{};
  LookupResult r;
  // A fixed value, not an id from the reply; the client rules in RegisterHome use the same "1" as
  // announcedID.
  r.TrackerID = "1";
  r.IMDBID = IMDBFromAny(Member(*match, "imdb"));
  r.TMDBID = IntValue(Member(*match, "tmdb"));
  return r;
}

std::string LookupURL(const config::Config& cfg) { return trackerdata::SiteLookupURL(cfg, "ANT", "/api.php"); }

}  // namespace pomex::trackers::impl::ant
