/*
 * Looks for existing releases through the site's browse API. SearchAR builds a query from the
 * metadata, gathers the stored cookies, sends one request and hands the body to parseARResponse,
 * which turns results into duplicate entries. Anything that prevents a search becomes a skip with
 * a reason, so an empty list without a note means that the site was really asked. NewDupeSearch
 * wraps SearchAR for the shared duplicate check.
 */
#include "trackers/impl/ar/dupe.h"

#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::ar {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

// The query is the first non-blank title followed by the year, when one is known: "Example" and
// 1999 give "Example 1999". Without a title it is empty, and the caller skips the search.
std::string arSearchQuery(const api::PreparedMetadata& m) {
  const auto& em = m.ExternalMetadata;
  std::string title;
  for (std::string_view s : {std::string_view(m.Release.Title), em.TMDB ? std::string_view(em.TMDB->Title) : "",
                             em.IMDB ? std::string_view(em.IMDB->Title) : "", std::string_view(m.ReleaseName)}) {
    if (!strings::TrimSpace(s).empty()) {
      title = strings::TrimSpace(s);
      break;
    }
  }
  if (title.empty()) return "";
  // Zero means unknown. The release's own year comes first, then TMDB's, then IMDb's, and each
  // later source is asked only while the year is still zero.
  int64_t year = m.Release.Year;
  if (year == 0 && em.TMDB && em.TMDB->Year > 0) year = em.TMDB->Year;
  if (year == 0 && em.IMDB && em.IMDB->Year > 0) year = em.IMDB->Year;
  return year > 0 ? std::string(strings::TrimSpace(Sprintf("%s %d", title, year))) : title;
}

// There are three outcomes: an error for an unusable reply, an empty list with *skip set when the
// API reports failure, and otherwise the entries. Callers must check *skip before trusting an
// empty list.
Result<std::vector<api::DupeEntry>> parseARResponse(std::string_view body, std::string_view base, std::string* skip) {
  // The last argument turns exceptions off, so malformed text gives a discarded value, which the
  // next line tests.
  auto doc = json::Value::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Unexpected(Errorf("not a JSON object"));
  const auto& status = commonhttp::MemberOf(doc, "status");
  const auto& results = commonhttp::MemberOf(commonhttp::MemberOf(doc, "response"), "results");
  // Absent fields count as null and pass, so a bare {"status":"failure"} reaches the status check
  // below. Only a field of the wrong type is an error.
  if ((!status.is_null() && !status.is_string()) || (!results.is_null() && !results.is_array())) {
    return Unexpected(Errorf("unexpected field types"));
  }
  // Case and outer spaces are ignored, so "SUCCESS " is accepted.
  if (!strings::EqualFold(strings::TrimSpace(commonhttp::StringFromAny(status)), "success")) {
    *skip = "AR API returned non-success status";
    return std::vector<api::DupeEntry>{};
  }
  std::vector<api::DupeEntry> out;
  // Success without a results list means that nothing was found.
  if (!results.is_array()) return out;
  for (const auto& r : results) {
    std::string name(strings::TrimSpace(commonhttp::StringFromAny(commonhttp::MemberOf(r, "groupName"))));
    if (name.empty()) continue;
    int64_t group = commonhttp::IntFromAny(commonhttp::MemberOf(r, "groupId")),
            torrent = commonhttp::IntFromAny(commonhttp::MemberOf(r, "torrentId"));
    api::DupeEntry e;
    e.Name = name;
    // The group name doubles as the only file name; no real file list is read from the reply.
    e.Files = {name};
    e.FileCount = commonhttp::IntFromAny(commonhttp::MemberOf(r, "fileCount"));
    e.ID = std::to_string(torrent);
    // The page link needs both ids, while the download link uses the torrent's alone.
    e.Link = Sprintf("%s/torrents.php?id=%d&torrentid=%d", base, group, torrent);
    e.Download = Sprintf("%s/torrents.php?action=download&id=%d", base, torrent);
    setSizeFromAny(e, commonhttp::MemberOf(r, "size"));
    out.push_back(std::move(e));
  }
  return out;
}

// The cheap checks come first: a missing client or title ends the search before any cookies are
// looked up or a request is sent.
Result<SearchResult> SearchAR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!env.http) return skipSearch("AR handler misconfigured: no HTTP client");
  std::string query = arSearchQuery(m);
  if (query.empty()) return skipSearch("missing title for AR dupe search");
  std::string base = siteBaseURL("AR", env.cfg);
  auto stored = siteCookies(ctx, env, "AR", base);
  if (!stored) {
    if (env.logger) env.logger->Debugf("dupechecking: AR cookie resolution failed: %v", stored.error());
    return skipSearch("missing valid AR cookies");
  }
  // One cookie per name, the later one winning.
  std::map<std::string, web::Cookie> byName;
  // Cookies with a blank name are dropped, which can leave none even though the lookup succeeded;
  // hence the second check below.
  for (const auto& c : *stored) {
    if (!strings::TrimSpace(c.name).empty()) byName[c.name] = c;
  }
  if (byName.empty()) {
    if (env.logger) env.logger->Debugf("dupechecking: AR cookie resolution failed: %v", "no valid cookies found");
    return skipSearch("missing valid AR cookies");
  }
  if (env.logger) env.logger->Debugf("dupechecking: AR using stored cookies from %s", "shared store");
  std::vector<web::Cookie> cookies;
  for (auto& [_, c] : byName) cookies.push_back(c);
  auto reply = commonhttp::GetText(ctx, *env.http, base + "/ajax.php", {{"action", {"browse"}}, {"searchstr", {query}}},
                                   {}, cookies);
  if (!reply) {
    if (env.logger) env.logger->Debugf("dupechecking: AR request failed: %v", reply.error());
    return skipSearch("AR request failed");
  }
  // Only a 2xx reply reaches the parser, so a server error is reported as such and not as a
  // decoding failure.
  if (reply->status < 200 || reply->status > 299) {
    if (env.logger) env.logger->Debugf("dupechecking: AR returned status %d", reply->status);
    return skipSearch("AR search returned non-success status");
  }
  std::string reason;
  auto entries = parseARResponse(reply->body, base, &reason);
  if (!entries) {
    if (env.logger) env.logger->Debugf("dupechecking: AR response decode failed: %v", entries.error());
    return skipSearch("AR response decode failed");
  }
  // Checked after the error case because a refusal by the API comes back as a valid but empty
  // list, which would otherwise read as no duplicates.
  if (!reason.empty()) return skipSearch(reason);
  return SearchResult{std::move(*entries), {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchAR); }

// Switches on one rule and leaves the others at their defaults.
dupechecking::FilterRules DupeFilterRules() {
  dupechecking::FilterRules rules;
  rules.filesByContainment = true;
  return rules;
}

}  // namespace pomex::trackers::impl::ar
