/*
 * Searches three sites whose results are read from HTML pages. Each search first checks what it
 * needs (an IMDb id, a login or cookies, a client), then fetches with the session cookies and
 * passes the parsed document to that site's page parser. Whatever is missing or fails comes back
 * as a successful result holding one skip note and no entries, not as an error. The parsers and
 * the query builder take plain inputs and do no requests of their own.
 */
#include "trackers/dupechecking/thr_pts_is_search.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::dupechecking {

// Takes the links whose href begins with "details.php"; an href with a host or a leading slash
// does not match. hasNext must not be null: it is written on each call, and is true when some
// link's text contains "next" in any letter case.
std::vector<api::DupeEntry> parseTHRPage(const web::HTMLNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  auto links = web::FindHTML(&doc, [](const web::HTMLNode& n) {
    return n.IsElement("a") && strings::HasPrefix(commonhttp::AttrText(&n, "href"), "details.php");
  });
  for (const web::HTMLNode* a : links) {
    // The name in the hover attribute is preferred and the visible link text is the fallback. A
    // link with neither, such as one around an image, gives no entry.
    std::string name = parseTHRName(commonhttp::AttrText(a, "onmousemove"));
    if (name.empty()) name = strings::TrimSpace(web::HTMLText(a));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    out.push_back(std::move(e));
  }
  *hasNext = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
               return n.IsElement("a") && strings::Contains(strings::ToLower(web::HTMLText(&n)), "next");
             }) != nullptr;
  return out;
}

// Each non-blank bold text becomes an entry with a name only; link, id and size stay unset.
std::vector<api::DupeEntry> parsePTSPage(const web::HTMLNode& doc) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* b : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("b"); })) {
    std::string name(strings::TrimSpace(web::HTMLText(b)));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::DupeEntry> parseISPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  const web::HTMLNode* table = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
    return n.IsElement("table") && commonhttp::AttrText(&n, "id") == "sortabletable";
  });
  // A page without the result table counts as no results, not as a failure.
  if (table == nullptr) return out;
  for (const web::HTMLNode* row : web::FindHTML(table, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a = web::FirstHTML(row, [](const web::HTMLNode& n) {
      return n.IsElement("a") && strings::Contains(commonhttp::AttrText(&n, "href"), "details.php?id=");
    });
    // Rows without a details link, such as a header row, are no torrents.
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    auto cells = web::FindHTML(row, [](const web::HTMLNode& n) { return n.IsElement("td"); });
    // The size is read from the fifth cell; a shorter row still gives an entry, without a size.
    if (cells.size() > 4) addSize(e, web::HTMLText(cells[4]));
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

// Films are looked up by IMDb id, everything else by name. skip is written only when no query is
// returned, so the caller may read it only then.
std::optional<commonhttp::SearchQuery> buildISQuery(const api::PreparedMetadata& m, std::string* skip) {
  if (strings::EqualFold(categoryOfSiteMeta(m), "MOVIE")) {
    std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
    if (imdb.empty()) {
      *skip = "missing IMDb ID for IS movie dupe search";
      return std::nullopt;
    }
    return commonhttp::SearchQuery{{"do", {"search"}}, {"search_type", {"t_genre"}}, {"keywords", {imdb}}};
  }
  std::string title(strings::TrimSpace(m.Release.Title));
  if (title.empty()) title = strings::TrimSpace(m.ReleaseName);
  std::string se = resolveSeasonEpisodeQuery(m);
  // "Show" with season 1 and episode 5 gives "Show S01E05". The outer trim removes the space left
  // over when the title or the episode text is empty.
  return commonhttp::SearchQuery{{"do", {"search"}},
                                 {"search_type", {"t_name"}},
                                 {"keywords", {std::string(strings::TrimSpace(title + " " + se))}}};
}

namespace {
// Used by all three searches. A failed request is ruled out first, so the status is read only from
// a reply that exists.
bool thrOK(const Result<commonhttp::HTMLReply>& r) { return r && r->status >= 200 && r->status <= 299; }
}  // namespace

// Logs in with the configured name and password on each search, then walks the result pages until
// there is no more to read or kMaxTHRPages is reached.
Result<SearchResult> SearchTHR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for THR dupe search");
  auto [tc, found] = trackerCfg("THR", env.cfg);
  if (!found || strings::TrimSpace(tc.Username).empty() || strings::TrimSpace(tc.Password).empty()) {
    return skipSearch("missing THR username/password");
  }
  // Must come before the login, which dereferences the client.
  if (!env.http) return skipSearch("THR login failed");
  std::string base = siteBaseURL("THR", env.cfg);
  auto cookies = commonhttp::THRLoginCookies(ctx, *env.http, base, tc.Username, tc.Password);
  if (!cookies) return skipSearch("THR login failed");
  SearchResult out;
  for (int page = 0; page < kMaxTHRPages; ++page) {
    commonhttp::SearchQuery q{{"search", {imdb}}, {"blah", {"2"}}, {"incldead", {"1"}}};
    // Page numbers count from 0 and the first request leaves the parameter out, so the second page
    // is asked for with page=1.
    if (page > 0) q["page"] = {std::to_string(page)};
    auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", q, *cookies);
    // A failure on a later page also returns the skip note alone, without the entries of the pages
    // before it.
    if (!thrOK(reply)) return skipSearch("THR search failed");
    // Stays false when the reply has no document, which ends the loop below.
    bool hasNext = false;
    auto entries = reply->doc ? parseTHRPage(*reply->doc, base, &hasNext) : std::vector<api::DupeEntry>{};
    bool added = !entries.empty();
    for (auto& e : entries) out.entries.push_back(std::move(e));
    // An empty page ends the walk even if it shows a "next" link, so such a link cannot cause
    // further requests.
    if (!hasNext || !added) break;
  }
  return out;
}

// One page is read and no further ones are followed. The IMDb id is checked first, so a release
// without one is skipped before cookies are looked up.
Result<SearchResult> SearchPTS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for PTS dupe search");
  std::string base = siteBaseURL("PTS", env.cfg);
  auto cookies = siteCookies(ctx, env, "PTS", base);
  if (!cookies) return skipSearch("missing valid PTS cookies");
  if (!env.http) return skipSearch("PTS search failed");
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php",
                                   {{"incldead", {"1"}}, {"search", {imdb}}, {"search_area", {"4"}}}, *cookies);
  if (!thrOK(reply)) return skipSearch("PTS search failed");
  return SearchResult{reply->doc ? parsePTSPage(*reply->doc) : std::vector<api::DupeEntry>{}, {}};
}

// Cookies are checked before the query is built: a film lacking both cookies and an IMDb id
// reports the cookies.
Result<SearchResult> SearchIS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string base = siteBaseURL("IS", env.cfg);
  auto cookies = siteCookies(ctx, env, "IS", base);
  if (!cookies) return skipSearch("missing valid IS cookies");
  std::string reason;
  auto q = buildISQuery(m, &reason);
  // reason is filled exactly when there is no query.
  if (!q) return skipSearch(reason);
  if (!env.http) return skipSearch("IS search failed");
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", *q, *cookies);
  if (!thrOK(reply)) return skipSearch("IS search failed");
  return SearchResult{reply->doc ? parseISPage(*reply->doc, base) : std::vector<api::DupeEntry>{}, {}};
}

}  // namespace pomex::trackers::dupechecking

namespace pomex::trackers::dupechecking {

// The three factories differ only in the search function they pass on, whose signature must
// therefore stay the same for all of them.
HandlerPtr newTHRHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchTHR); }
HandlerPtr newPTSHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchPTS); }
HandlerPtr newISHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchIS); }

}  // namespace pomex::trackers::dupechecking
