// A user-given source page: a UNIT3D tracker's torrent page, or a title page whose id becomes an
// external-id override.
#include "metadata/source_lookup.h"

#include <cstdlib>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "config/config.h"
#include "trackers/catalog.h"
#include "web/url.h"

namespace pomex::metadata {

namespace {

// Turns a page address into either a tracker with a torrent number or a title id, and writes the
// outcome onto the prepared release. applySourceLookupOverride changes the record; it relies on
// resolveSourceLookupURL, which tries the known tracker hosts first and only then looks for title
// ids in the path and query. A title id of 0 means none was found. The tracker addresses are
// loaded once and shared by later calls.
constexpr std::string_view kTVDBSiteHost = "thetvdb.com";
constexpr std::string_view kMALSiteHost = "myanimelist.net";
constexpr std::string_view kSourceLookupWarning = "Source URL lookup failed; using default metadata lookup flow.";

// The UNIT3D trackers' base URLs as the embedded default settings give them, not the user's.
const std::map<std::string, std::string>& unit3dBaseURLs() {
  // Built on the first call and kept for the life of the program. If the defaults fail to load,
  // the empty map is kept too and no tracker page is recognised.
  static const std::map<std::string, std::string> urls = [] {
    std::map<std::string, std::string> out;
    auto cfg = config::LoadEmbeddedDefaultConfig();
    if (!cfg) return out;
    for (const auto& [name, t] : cfg->Trackers.Trackers) {
      std::string url(strings::TrimSpace(t.URL));
      if (!url.empty()) out[strings::ToUpper(strings::TrimSpace(name))] = url;
    }
    return out;
  }();
  return urls;
}

int64_t positive(std::string_view digits) {
  // Eighteen digits always fit in int64_t, whose largest value has nineteen; longer input is
  // refused because atoll has no defined result on overflow.
  if (digits.empty() || digits.size() > 18) return 0;
  int64_t v = std::atoll(std::string(digits).c_str());
  return v > 0 ? v : 0;
}

}  // namespace

std::string normalizedHost(std::string_view host) {
  web::URL u;
  u.host = std::string(strings::TrimSpace(host));
  return u.SiteHost();
}

std::optional<std::pair<std::string, std::string>> extractUnit3DTrackerID(std::string_view host,
                                                                          std::string_view path) {
  static const Regexp digits = Regexp::MustCompile(R"(/(\d+))");
  for (const auto& id : trackers::Unit3DTrackers()) {
    auto it = unit3dBaseURLs().find(id);
    if (it == unit3dBaseURLs().end()) continue;
    auto base = web::ParseURL(it->second);
    // The host is compared as it stands, so the caller has to pass the SiteHost form.
    if (!base || base->SiteHost() != host) continue;
    auto m = digits.FindStringSubmatch(path);
    if (m.size() < 2) return std::nullopt;
    return std::pair{id, m[1]};
  }
  return std::nullopt;
}

Result<sourceLookupResult> resolveSourceLookupURL(std::string_view text) {
  auto u = web::ParseURL(strings::TrimSpace(text));
  if (!u) return Unexpected(Errorf("metadata: parse source lookup URL: %w", u.error()));
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return Unexpected(errors::New("unsupported scheme"));
  std::string host = u->SiteHost();
  if (host.empty()) return Unexpected(errors::New("missing host"));
  sourceLookupResult out;
  if (auto tracker = extractUnit3DTrackerID(host, u->path)) {
    out.Mode = "tracker";
    out.Tracker = tracker->first;
    out.TorrentID = tracker->second;
    return out;
  }
  out.Mode = "media";
  // The host is left out, so nothing in it can match, but an id in the query can, as in
  // ?id=tt0111161.
  std::string target = u->path + (u->raw_query.empty() ? "" : "?" + u->raw_query);
  auto firstNumber = [&](const char* pattern, size_t group) -> int64_t {
    Regexp re = Regexp::MustCompile(pattern);
    auto m = re.FindStringSubmatch(target);
    return m.size() > group ? positive(m[group]) : 0;
  };
  // The order decides, and a zero moves on to the next pattern. tt0111161 gives 111161. /movies/12
  // is no TMDB match because a slash must follow movie, so it reaches the TVDB pattern.
  if ((out.IMDBID = firstNumber(R"((?i)tt(\d+))", 1))) return out;
  if ((out.TMDBID = firstNumber(R"((?i)/(movie|tv)/(\d+))", 2))) return out;
  if ((out.TVmazeID = firstNumber(R"((?i)/shows/(\d+))", 1))) return out;
  if ((out.TVDBID = firstNumber(R"((?i)/(series|movies|movie)/(\d+))", 2))) return out;
  if (host == kTVDBSiteHost) {
    std::string tab, id;
    for (const auto& [k, v] : u->Query()) {
      if (k == "tab" && tab.empty()) tab = strings::ToLower(strings::TrimSpace(v));
      if (k == "id" && id.empty()) id = std::string(strings::TrimSpace(v));
    }
    // atoll would read 12ab as 12, so the whole value must be digits.
    bool digitsOnly = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if ((tab.empty() || tab == "series" || tab == "movie" || tab == "movies") && digitsOnly && positive(id)) {
      out.TVDBID = positive(id);
      return out;
    }
  }
  // Anime and manga numbers count on this host only, while the path patterns above accept any
  // host.
  if (host == kMALSiteHost) {
    if ((out.MALID = firstNumber(R"((?i)/(anime|manga)/(\d+))", 2))) return out;
  }
  return Unexpected(errors::New("no supported id in source url"));
}

void applySourceLookupOverride(api::PreparedMetadata* meta) {
  if (!meta || strings::TrimSpace(meta->SourceLookupURL).empty()) return;
  auto r = resolveSourceLookupURL(meta->SourceLookupURL);
  if (!r) {
    meta->LookupWarnings.push_back(std::string(kSourceLookupWarning));
    return;
  }
  if (r->Mode == "tracker") {
    std::string t = strings::ToUpper(r->Tracker);
    // The id map is keyed in lower case, while the tracker lists below hold upper case.
    meta->TrackerIDs[strings::ToLower(r->Tracker)] = std::string(strings::TrimSpace(r->TorrentID));
    meta->Trackers = {t};
    meta->MatchedTrackers = {t};
    meta->SourceLookupActive = true;
    meta->SourceLookupMode = "tracker";
    meta->SourceLookupTracker = t;
    meta->SourceLookupTrackerID = r->TorrentID;
    return;
  }
  auto take = [](std::optional<int64_t>& ov, int64_t id) {
    // An override already present wins over the page, and 0 never becomes one.
    if (id > 0 && !ov) ov = id;
  };
  take(meta->ExternalIDOverrides.TMDBID, r->TMDBID);
  take(meta->ExternalIDOverrides.IMDBID, r->IMDBID);
  take(meta->ExternalIDOverrides.TVDBID, r->TVDBID);
  take(meta->ExternalIDOverrides.TVmazeID, r->TVmazeID);
  take(meta->ExternalIDOverrides.MALID, r->MALID);
  meta->SourceLookupActive = true;
  meta->SourceLookupMode = "media";
  // Earlier tracker matches are dropped, leaving the title ids without a competing tracker.
  meta->Trackers.clear();
  meta->MatchedTrackers.clear();
  meta->TrackerIDs.clear();
}

}  // namespace pomex::metadata
