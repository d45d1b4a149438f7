/*
 * Looks for existing RTF torrents that match a release and turns the site's JSON reply into
 * duplicate entries. SearchRTF drives it: it settles that some key or login is available, applies
 * the age rule, builds the query, then asks the API with a key. A key obtained by login goes into
 * the RTFKeyStore and takes precedence over the configured one in later searches. The date helpers
 * feed the age rule alone and prefer a full date over a bare year. Conditions that prevent a
 * search end as a skip note, not as an error.
 */
#include "trackers/impl/rtf/dupe.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "trackers/dupechecking/common.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/rtf/token.h"
#include "web/url.h"

namespace pomex::trackers::impl::rtf {

using dupechecking::fnSiteHandler;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteEnvFromDeps;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

// Hands out a copy made under the lock, so the caller can go on using it while another search
// replaces the stored key.
std::optional<std::string> RTFKeyStore::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  return key_;
}

// Trims before storing; a blank argument returns early and leaves an earlier key in place, so a
// value read back through Get is not blank.
void RTFKeyStore::Put(std::string_view key) {
  std::string k(strings::TrimSpace(key));
  if (k.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  key_ = std::move(k);
}

// Falls back to ReleaseName when Release.Title is blank. A colon becomes a space so the words
// around it stay apart, while commas and apostrophes vanish inside words; the final split and join
// collapses leftover gaps. "It's Late:Now" becomes "Its Late Now".
std::string cleanRTFSearchTitle(const api::PreparedMetadata& m) {
  std::string t(strings::TrimSpace(m.Release.Title));
  if (t.empty()) t = strings::TrimSpace(m.ReleaseName);
  t = strings::ReplaceAll(t, ":", " ");
  for (const char* drop : {",", "'", "\u2019"}) t = strings::ReplaceAll(t, drop, "");
  return strings::Join(strings::Fields(t), " ");
}

std::optional<commonhttp::SearchQuery> buildRTFSearchParams(const api::PreparedMetadata& m) {
  commonhttp::SearchQuery q{{"includingDead", {"1"}}};
  // An IMDb id settles the query alone and the title is not sent. The number is padded to at least
  // seven digits: 12345 gives tt0012345, and an eight-digit id keeps all its digits.
  if (m.ExternalIDs.IMDBID != 0) {
    q["imdbId"] = {Sprintf("tt%07d", m.ExternalIDs.IMDBID)};
    return q;
  }
  std::string title = cleanRTFSearchTitle(m);
  if (title.empty()) return std::nullopt;
  q["search"] = {title};
  return q;
}

std::optional<RTFDate> parseRTFDate(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  // Also guards the fixed positions read below: indexes 0 to 9 must exist.
  if (t.size() < 10) return std::nullopt;
  // Both layouts begin with YYYY-MM-DD; the rest must be empty or a full RFC 3339 time.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
    }
    return true;
  };
  if (!digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' || !digits(8, 2)) return std::nullopt;
  if (t.size() > 10) {
    static const Regexp rest = Regexp::MustCompile(R"(^[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
    // Checks the shape of the time part only; its value and offset are dropped, so the result is
    // the calendar day as written, not the day in UTC.
    if (!rest.MatchString(std::string_view(t).substr(10))) return std::nullopt;
  }
  // The digit checks above guarantee that stoi gets four or two plain digits here.
  std::chrono::year_month_day ymd{std::chrono::year(std::stoi(t.substr(0, 4))),
                                  std::chrono::month(static_cast<unsigned>(std::stoi(t.substr(5, 2)))),
                                  std::chrono::day(static_cast<unsigned>(std::stoi(t.substr(8, 2))))};
  // Must come before the conversion to days, which would roll an impossible day over: 2004-02-30
  // would turn into 2004-03-01.
  if (!ymd.ok()) return std::nullopt;
  return RTFDate(ymd);
}

// The first candidate that reads MOVIE or TV after trimming and upper-casing wins, with the
// external ids ahead of TMDB. Other values are passed over, and an empty result means the category
// is undecided.
std::string rtfCategory(const api::PreparedMetadata& m) {
  std::vector<std::string_view> cands{m.ExternalIDs.Category, m.DarodIrarCategory};
  if (m.ExternalMetadata.TMDB) cands.push_back(m.ExternalMetadata.TMDB->Category);
  for (auto c : cands) {
    std::string u = strings::ToUpper(strings::TrimSpace(c));
    if (u == "MOVIE" || u == "TV") return u;
  }
  return "";
}

namespace {

std::optional<RTFDate> rtfMovieReleaseDate(const api::PreparedMetadata& m) {
  if (!m.ExternalMetadata.TMDB) return std::nullopt;
  return parseRTFDate(m.ExternalMetadata.TMDB->ReleaseDate);
}

std::optional<RTFDate> rtfEpisodeDate(const api::IMDBEpisode& ep) {
  using namespace std::chrono;
  // A missing month or day counts as 1, so an episode known only by the year 2015 is dated
  // 2015-01-01. ReleaseYear is used only when the release date has no year.
  if (ep.ReleaseDate.Year > 0) {
    unsigned mo = ep.ReleaseDate.Month > 0 ? static_cast<unsigned>(ep.ReleaseDate.Month) : 1;
    unsigned d = ep.ReleaseDate.Day > 0 ? static_cast<unsigned>(ep.ReleaseDate.Day) : 1;
    return RTFDate(year(static_cast<int>(ep.ReleaseDate.Year)) / month(mo) / day(d));
  }
  if (ep.ReleaseYear > 0) return RTFDate(year(static_cast<int>(ep.ReleaseYear)) / January / 1);
  return std::nullopt;
}

// Takes the latest date over the show's TMDB, TVmaze and IMDb data, so a series is judged by its
// newest known episode. A first air date of 1990-01-01 with an episode from 2001 gives the 2001
// date.
std::optional<RTFDate> rtfMostRecentTVDate(const api::PreparedMetadata& m) {
  std::optional<RTFDate> best;
  auto consider = [&](std::optional<RTFDate> d) {
    if (d && (!best || *d > *best)) best = d;
  };
  if (const auto& t = m.ExternalMetadata.TMDB) {
    consider(parseRTFDate(t->LastAirDate));
    consider(parseRTFDate(t->FirstAirDate));
  }
  if (const auto& tv = m.ExternalMetadata.TVmaze) consider(parseRTFDate(tv->Premiered));
  if (const auto& im = m.ExternalMetadata.IMDB) {
    for (const auto& ep : im->Episodes) consider(rtfEpisodeDate(ep));
  }
  return best;
}

}  // namespace

// TV and MOVIE each use their own dates without crossing over. An undecided category tries the
// movie release date first and then the TV dates.
std::optional<RTFDate> rtfReferenceDate(const api::PreparedMetadata& m) {
  std::string c = rtfCategory(m);
  if (c == "TV") return rtfMostRecentTVDate(m);
  if (c == "MOVIE") return rtfMovieReleaseDate(m);
  if (auto d = rtfMovieReleaseDate(m)) return d;
  return rtfMostRecentTVDate(m);
}

// Gives 0 when no source knows a year. The order matters: a full date, then the release's own
// year, then TMDB, IMDb and TVmaze. The TVmaze step still helps a MOVIE, whose reference date does
// not look there.
int64_t rtfReferenceYear(const api::PreparedMetadata& m) {
  if (auto d = rtfReferenceDate(m)) return static_cast<int>(std::chrono::year_month_day(*d).year());
  if (m.Release.Year > 0) return m.Release.Year;
  if (m.ExternalMetadata.TMDB && m.ExternalMetadata.TMDB->Year > 0) return m.ExternalMetadata.TMDB->Year;
  if (m.ExternalMetadata.IMDB && m.ExternalMetadata.IMDB->Year > 0) return m.ExternalMetadata.IMDB->Year;
  if (m.ExternalMetadata.TVmaze) {
    if (auto d = parseRTFDate(m.ExternalMetadata.TVmaze->Premiered)) {
      return static_cast<int>(std::chrono::year_month_day(*d).year());
    }
  }
  return 0;
}

// A full date decides whenever there is one, and the bare year is the coarser fallback.
bool isRTFContentOldEnough(std::chrono::system_clock::time_point now, const api::PreparedMetadata& m) {
  using namespace std::chrono;
  auto cutoff = now - days(3653);
  // The date counts from midnight UTC, and exactly 3653 days back passes while 3652 does not.
  if (auto d = rtfReferenceDate(m)) return sys_time<system_clock::duration>(*d) <= cutoff;
  if (int64_t y = rtfReferenceYear(m); y != 0) {
    int nowYear = static_cast<int>(year_month_day(floor<days>(now)).year());
    // Compares calendar years only: in 2025, content from 2015 passes (10 > 9) and content from
    // 2016 does not (9 > 9 fails).
    return nowYear - y > 9;
  }
  // With neither date nor year the content passes, so unknown age does not block the search.
  return true;
}

// Elements that are not objects are skipped without dropping the rest. The caller passes the base
// it searched, so links built here lead to the same site.
std::vector<api::DupeEntry> parseRTFTorrents(const json::Value& reply, std::string_view base) {
  std::vector<api::DupeEntry> out;
  if (!reply.is_array()) return out;
  for (const auto& o : reply) {
    if (!o.is_object()) continue;
    api::DupeEntry e;
    e.ID = commonhttp::StringFromAny(commonhttp::MemberOf(o, "id"));
    e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(o, "name"));
    std::string url = commonhttp::StringFromAny(commonhttp::MemberOf(o, "url"));
    // The site's own link wins; one is built from the id only when it is absent. With neither,
    // Link stays empty.
    if (!url.empty()) {
      e.Link = url;
    } else if (!e.ID.empty()) {
      e.Link = std::string(base) + "/browse/t/" + web::PathEscape(e.ID);
    }
    if (!e.ID.empty()) e.Download = std::string(base) + "/api/torrent/" + web::PathEscape(e.ID) + "/download";
    setSizeFromAny(e, commonhttp::MemberOf(o, "size"));
    if (const auto& files = commonhttp::MemberOf(o, "files"); files.is_array()) {
      // Counts every element of the list, while Files gets only the names that could be read, so
      // FileCount can exceed the number of names.
      e.FileCount = static_cast<int64_t>(files.size());
      for (const auto& file : files) {
        std::string n = file.is_object() ? commonhttp::StringFromAny(commonhttp::MemberOf(file, "name")) : "";
        if (!n.empty()) e.Files.push_back(n);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// A login needs both values, so one that is blank or only spaces counts as having none.
bool rtfHasCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

std::string rtfConfiguredKey(const config::TrackerConfig& tc) {
  // The settings carry the key twice, under api_key and (older) ApiKey.
  std::string k(strings::TrimSpace(tc.APIKey));
  if (k.empty()) k = strings::TrimSpace(tc.PTPAPIKey);
  return k;
}

// Trades the user name and password for a token and leaves storing it to the caller. Any 2xx
// status is accepted, but the body must be an object with a non-empty token. The error texts
// matter, since SearchRTF puts them into its note when the first login fails.
Result<std::string> rtfLogin(const Context& ctx, const RTFSearchEnv& env, const std::string& base,
                             const config::TrackerConfig& tc) {
  json::Value body = {{"username", std::string(strings::TrimSpace(tc.Username))},
                      {"password", std::string(strings::TrimSpace(tc.Password))}};
  auto reply =
      commonhttp::PostJSONAny(ctx, *env.site.http, base + "/api/login", body, {{"Accept", "application/json"}});
  if (!reply) return Unexpected(Errorf("RTF login request failed: %w", reply.error()));
  if (reply->status < 200 || reply->status > 299)
    return Unexpected(Errorf("RTF login returned status %d", reply->status));
  if (!reply->value.is_object()) return Unexpected(Errorf("RTF login returned invalid payload"));
  std::string token = commonhttp::StringFromAny(commonhttp::MemberOf(reply->value, "token"));
  if (token.empty()) return Unexpected(Errorf("RTF login response missing token"));
  return token;
}

Result<commonhttp::JSONReply> rtfSearchOnce(const Context& ctx, const RTFSearchEnv& env, const std::string& base,
                                            const commonhttp::SearchQuery& query, const std::string& key) {
  // The key goes bare in Authorization, never in a note or the address.
  return commonhttp::GetJSONAny(
      ctx, *env.site.http, base + "/api/torrent", query,
      {{"Accept", "application/json"}, {"Authorization", std::string(strings::TrimSpace(key))}});
}

}  // namespace

// Checks that need no network come first, so content that is too new or has no query costs no
// login. After that there is at most one repeat of the search, following a refused key.
Result<SearchResult> SearchRTF(const Context& ctx, const RTFSearchEnv& env, const api::PreparedMetadata& m) {
  auto [rtf, found] = trackerCfg("RTF", env.site.cfg);
  const config::TrackerConfig* tc = found ? &rtf : nullptr;
  std::optional<std::string> kept = env.keys ? env.keys->Get() : std::nullopt;
  // The null test must stay first because the other conditions dereference tc. A kept key is
  // enough by itself, even with a blank configured key and no login data.
  if (!tc || (!kept && rtfConfiguredKey(*tc).empty() && !rtfHasCredentials(*tc))) {
    return skipSearch("missing api_key for tracker");
  }
  if (!env.site.http) return skipSearch("RTF handler misconfigured: no HTTP client");
  auto now = env.now ? env.now() : std::chrono::system_clock::now();
  if (!isRTFContentOldEnough(now, m)) return skipSearch("RTF requires content older than 10 years");
  auto query = buildRTFSearchParams(m);
  if (!query) return skipSearch("missing imdb/title for RTF dupe search");
  // The search API lives at the site's own address, whatever the `url` setting says.
  const std::string base = endpoints::Base(kDefaultSiteEndpoint);

  // The kept key wins because the settings are not updated here and may still hold the key it
  // replaced.
  std::string key = kept ? *kept : rtfConfiguredKey(*tc);
  if (key.empty()) {
    if (!rtfHasCredentials(*tc)) return skipSearch("RTF api key unavailable: missing username/password for refresh");
    auto fresh = rtfLogin(ctx, env, base, *tc);
    if (!fresh) return skipSearch(Errorf("RTF api key unavailable: %w", fresh.error()).Message());
    key = *fresh;
    // Stored before the search, so later searches sharing the store start with this key and need
    // no login.
    if (env.keys) env.keys->Put(key);
  }
  auto reply = rtfSearchOnce(ctx, env, base, *query, key);
  if (!reply) return skipSearch("RTF request failed");
  // Only 401 and 403 are read as a refused key; a 500, for instance, goes straight to the status
  // check below without a login.
  if (reply->status == 401 || reply->status == 403) {
    if (!rtfHasCredentials(*tc)) return skipSearch("RTF api key expired and username/password are missing");
    auto fresh = rtfLogin(ctx, env, base, *tc);
    if (!fresh) return skipSearch("RTF api key refresh failed");
    if (env.keys) env.keys->Put(*fresh);
    // One retry only. A second 401 is not met with another login but falls through to the status
    // check and ends as "RTF search failed".
    reply = rtfSearchOnce(ctx, env, base, *query, *fresh);
    if (!reply) return skipSearch("RTF request failed");
  }
  if (reply->status < 200 || reply->status > 299) return skipSearch("RTF search failed");
  return SearchResult{parseRTFTorrents(reply->value, base), {}};
}

}  // namespace pomex::trackers::impl::rtf

namespace pomex::trackers::impl::rtf {

// One key store per registry, so every search of the service sees a renewed key.
HandlerPtr NewDupeSearch(const HandlerDeps& deps) {
  // The lambda copies env, but the copies share one store through the shared_ptr. The null clock
  // makes SearchRTF use the system time.
  RTFSearchEnv env{siteEnvFromDeps(deps), std::make_shared<RTFKeyStore>(), nullptr};
  return std::make_shared<fnSiteHandler>(
      [env](const Context& ctx, const api::PreparedMetadata& m, const std::string&) { return SearchRTF(ctx, env, m); });
}

dupechecking::FilterRules DupeFilterRules() {
  dupechecking::FilterRules rules;
  rules.filesByContainment = true;
  return rules;
}

}  // namespace pomex::trackers::impl::rtf
