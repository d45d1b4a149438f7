// The lookup over the site's torrents API, by torrent id or release name.
#include "trackers/impl/hdb/lookup.h"

#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::impl::hdb {

namespace {
using trackerdata::djson;
// Sent only when searching by name or file, not with a torrent id.
constexpr int64_t kHDBSearchLimit = 100;
}  // namespace

pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q) {
  using namespace trackerdata;
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "HDB");
  // Missing credentials give an empty result, not an error, and no request is sent.
  if (tc == nullptr || strings::TrimSpace(tc->Username).empty() || strings::TrimSpace(tc->Passkey).empty()) {
    return LookupResult{};
  }
  std::string passkey = Trimmed(tc->Passkey);
  djson body = {{"username", Trimmed(tc->Username)}, {"passkey", passkey}};
  std::string id = Trimmed(q.torrentID);
  // A known id is enough by itself, so the file name is not checked on this path.
  if (!id.empty()) {
    body["id"] = id;
  } else {
    body["limit"] = kHDBSearchLimit;
    // A folder or disc is searched by its base name, a single file by its name inside the torrent.
    // A blank file name ends the lookup with an empty result.
    if (IsFolderOrDisc(*q.meta)) {
      body["search"] = pathutil::Base(q.meta->SourcePath);
    } else {
      if (strings::TrimSpace(q.fileName).empty()) return LookupResult{};
      body["file_in_torrent"] = std::string(q.fileName);
    }
  }
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, PostJSON(c, ctx, "hdb", std::string(q.url), body, {passkey}));
  // Errors from the request were already returned above. A missing answer or a nonzero status
  // counts as nothing found.
  if (!answer || IntValue(Member(*answer, "status")) != 0) return LookupResult{};
  const djson* data = Member(*answer, "data");
  if (data == nullptr || !data->is_array() || data->empty() || !(*data)[0].is_object()) return LookupResult{};
  // Only the first match is used, and the check above makes sure that it is an object.
  const djson& t = (*data)[0];
  LookupResult r;
  r.TrackerID = StringValue(Member(t, "id"));
  // An answer without an id keeps the one that was asked for.
  if (r.TrackerID.empty()) r.TrackerID = id;
  r.IMDBID = NestedInt(t, "imdb", "id");
  r.TVDBID = NestedInt(t, "tvdb", "id");
  r.InfoHash = StringValue(Member(t, "hash"));
  // Cleaning yields both text and images, so it also runs for an id-only lookup that keeps images;
  // the description then stays empty.
  if (!q.onlyID || q.keepImages) {
    CleanedDescription cleaned = CleanFor(c, "HDB", StringValue(Member(t, "descr")), q.meta->DiscType);
    if (!q.onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (q.keepImages) r.Images = cleaned.Images;
  }
  return r;
}

std::string LookupURL(const config::Config& cfg) { return trackerdata::SiteLookupURL(cfg, "HDB", "/api/torrents"); }

}  // namespace pomex::trackers::impl::hdb
