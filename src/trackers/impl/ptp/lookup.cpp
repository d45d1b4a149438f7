// The lookup over the site's torrents page, by torrent id or release name, and its description page.
#include "trackers/impl/ptp/lookup.h"

#include "base/format.h"
#include "base/strings.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::impl::ptp {

namespace {
using trackerdata::djson;
// What one movie group yields. A value the group does not give stays 0 or empty, and LookupTorrent
// takes imdb 0 with an empty torrentID as nothing found.
struct ptpMatch {
  std::string torrentID;
  int64_t imdb = 0;
  std::string infoHash;
};

// With a torrent id, that id is kept even if no entry of the group carries it; a matching entry
// adds the hash. Without one, an entry is chosen by release name, else the first that has an Id.
// The group's ImdbId is read either way, so a group with an empty Torrents array can still give an
// IMDb number.
ptpMatch parsePTPResponse(const djson& group, const std::string& torrentID, std::string_view fileName) {
  using namespace trackerdata;
  ptpMatch m;
  m.imdb = IntValue(Member(group, "ImdbId"));
  const djson* torrents = Member(group, "Torrents");
  // Holds pointers into group, so it must not outlive it. Entries that are not objects are left
  // out here, which lets the loops below read members without a check.
  std::vector<const djson*> list;
  if (torrents != nullptr && torrents->is_array()) {
    for (const djson& t : *torrents) {
      if (t.is_object()) list.push_back(&t);
    }
  }
  if (!torrentID.empty()) {
    m.torrentID = torrentID;
    for (const djson* t : list) {
      if (StringValue(Member(*t, "Id")) == torrentID) {
        m.infoHash = StringValue(Member(*t, "InfoHash"));
        break;
      }
    }
    return m;
  }
  std::string want = strings::ToLower(strings::TrimSpace(fileName));
  const djson* winner = nullptr;
  if (!want.empty()) {
    for (const djson* t : list) {
      // The ReleaseName must contain the wanted name, ignoring case: "film.2020" picks
      // "Film.2020-GRP" even if "Other" stands before it. It does not work the other way round, so
      // "film.2020-grp.mkv" would not match that entry.
      if (!StringValue(Member(*t, "Id")).empty() &&
          strings::Contains(strings::ToLower(StringValue(Member(*t, "ReleaseName"))), want)) {
        winner = t;
        break;
      }
    }
  }
  // No name matched, so the first entry with an Id stands for the group.
  if (winner == nullptr) {
    for (const djson* t : list) {
      if (!StringValue(Member(*t, "Id")).empty()) {
        winner = t;
        break;
      }
    }
  }
  if (winner != nullptr) {
    m.torrentID = StringValue(Member(*winner, "Id"));
    m.infoHash = StringValue(Member(*winner, "InfoHash"));
  }
  return m;
}
}  // namespace

// Works in two stages: the torrents page for id, IMDb number and hash, then the description page.
// Blank API credentials, nothing to search by and nothing found all give an empty result, not an
// error; a failed request is passed on as an error.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q) {
  using namespace trackerdata;
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "PTP");
  if (tc == nullptr || strings::TrimSpace(tc->PTPAPIUser).empty() || strings::TrimSpace(tc->PTPAPIKey).empty()) {
    return LookupResult{};
  }
  const std::string user = Trimmed(tc->PTPAPIUser);
  const std::string key = Trimmed(tc->PTPAPIKey);
  const std::map<std::string, std::string> headers{{"ApiUser", user}, {"ApiKey", key}};
  const std::vector<std::string> secrets{key};
  std::string id = Trimmed(q.torrentID);
  const std::string ptpURL(q.url);
  ptpMatch found;
  if (!id.empty()) {
    POMEX_ASSIGN_OR_RETURN(std::optional<djson> group, GetJSON(c, ctx, ptpURL, {{"torrentid", id}}, headers, secrets));
    // Set before the reply is looked at, so an empty reply still leaves the caller's id in the
    // result and its description is still asked for.
    found.torrentID = id;
    if (group && !group->empty()) found = parsePTPResponse(*group, id, q.fileName);
  } else if (!strings::TrimSpace(q.fileName).empty()) {
    POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer,
                           GetJSON(c, ctx, ptpURL, {{"searchstr", std::string(q.fileName)}}, headers, secrets));
    if (answer && !answer->empty()) {
      if (const djson* movies = Member(*answer, "Movies"); movies != nullptr && movies->is_array()) {
        // A search answers with a list of movies, a query by id with one group. A movie with
        // ImdbId "0" and no torrents gives neither number nor id and is passed over; the first
        // that gives either ends the loop.
        for (const djson& m : *movies) {
          if (!m.is_object()) continue;
          ptpMatch one = parsePTPResponse(m, "", q.fileName);
          if (one.imdb != 0 || !one.torrentID.empty()) {
            found = one;
            break;
          }
        }
      }
    }
  }
  if (found.imdb == 0 && strings::TrimSpace(found.torrentID).empty()) return LookupResult{};
  LookupResult r;
  r.TrackerID = found.torrentID;
  r.IMDBID = found.imdb;
  r.InfoHash = found.infoHash;
  // onlyID alone saves the second request. With keepImages the page is fetched all the same, since
  // the images come out of its text, but Description then stays empty.
  if (!r.TrackerID.empty() && (!q.onlyID || q.keepImages)) {
    httpclient::Request req =
        httpclient::Request::Get(WithQuery(ptpURL, {{"action", "get_description"}, {"id", r.TrackerID}}));
    for (const auto& [k, v] : headers) req.headers.Set(k, v);
    auto resp = Send(ctx, *c.http, req, kMaxTrackerPageBytes, secrets);
    if (!resp) {
      // An oversized reply is told from other failures by its message and reported as a read
      // error. Cancellation and timeout are tested first, so they count as request errors whatever
      // their text.
      if (errors::Is(resp.error(), ErrCanceled) || errors::Is(resp.error(), ErrDeadlineExceeded) ||
          !strings::HasPrefix(resp.error().Message(), "response exceeds")) {
        return Unexpected(Errorf("trackerdata: ptp description request: %w", resp.error()));
      }
      return Unexpected(Errorf("trackerdata: ptp description read: %w", resp.error()));
    }
    // A status outside 200 to 299 is no error here: the text is taken as empty, and the id, IMDb
    // number and hash already found are still returned.
    std::string text = resp->status >= 200 && resp->status <= 299 ? resp->body : std::string();
    CleanedDescription cleaned = CleanFor(c, "PTP", text, q.meta->DiscType);
    if (!q.onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (q.keepImages) r.Images = cleaned.Images;
  }
  return r;
}

std::string LookupURL(const config::Config& cfg) { return trackerdata::SiteLookupURL(cfg, "PTP", "/torrents.php"); }

}  // namespace pomex::trackers::impl::ptp
