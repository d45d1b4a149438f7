/*
 * Runs browse-page searches on three sites and turns the returned HTML into duplicate entries.
 * Each search builds its base address, query and cookies, fetches through doHTMLGet, checks the
 * status with thrOK and hands the parsed tree to its page reader. The readers do no network work,
 * so they depend only on the nodes and base address they are given. A missing setting, id or
 * cookie, or a failed request, ends the search through skipSearch with a reason. The constructors
 * at the end bind each search to a handler.
 */
#include "dupechecking/thr_pts_is_search.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "dupechecking/common.h"
#include "dupechecking/http_helpers.h"
#include "web/url.h"

namespace pomex::dupechecking {

// Writes *hasNext on every call, so the pointer must not be null. An entry gets a name and link
// but no size.
std::vector<api::DupeEntry> parseTHRPage(const htmlNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  // Only relative links that begin with "details.php" count; the same page linked with a leading
  // slash or full address is passed over.
  auto links = findNodes(&doc, [](const htmlNode& n) {
    return n.IsElement("a") && strings::HasPrefix(attrValueHTML(&n, "href"), "details.php");
  });
  for (const htmlNode* a : links) {
    // The name in the pop-up script is preferred and the link's own text is the fallback. A link
    // with neither, such as one around a bare image, gives no entry.
    std::string name = parseTHRName(attrValueHTML(a, "onmousemove"));
    if (name.empty()) name = strings::TrimSpace(nodeTextHTML(a));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    e.Link = absoluteURL(base, attrValueHTML(a, "href"));
    out.push_back(std::move(e));
  }
  *hasNext = firstNode(&doc, [](const htmlNode& n) {
               // This is a substring match on the link text, so "Next >>" counts as well as
               // "next". SearchTHR limits what a chance match can cost through its empty-page test
               // and page cap.
               return n.IsElement("a") && strings::Contains(strings::ToLower(nodeTextHTML(&n)), "next");
             }) != nullptr;
  return out;
}

// Every bold element with non-blank text becomes an entry holding a name only, as no link or size
// is read here.
std::vector<api::DupeEntry> parsePTSPage(const htmlNode& doc) {
  std::vector<api::DupeEntry> out;
  for (const htmlNode* b : findNodes(&doc, [](const htmlNode& n) { return n.IsElement("b"); })) {
    std::string name(strings::TrimSpace(nodeTextHTML(b)));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::DupeEntry> parseISPage(const htmlNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  // Limiting the walk to this table keeps links elsewhere on the page out of the results; without
  // the table the list is empty.
  const htmlNode* table = firstNode(&doc, [](const htmlNode& n) {
    return n.IsElement("table") && attrValueHTML(&n, "id") == "sortabletable";
  });
  if (table == nullptr) return out;
  for (const htmlNode* row : findNodes(table, [](const htmlNode& n) { return n.IsElement("tr"); })) {
    // Rows without a details link, such as a heading row, are dropped. Containment rather than a
    // prefix test also accepts links with a path or host in front.
    const htmlNode* a = firstNode(row, [](const htmlNode& n) {
      return n.IsElement("a") && strings::Contains(attrValueHTML(&n, "href"), "details.php?id=");
    });
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(nodeTextHTML(a));
    e.Link = absoluteURL(base, attrValueHTML(a, "href"));
    auto cells = findNodes(row, [](const htmlNode& n) { return n.IsElement("td"); });
    // The size is read from the fifth cell, index 4. A row with four cells or fewer still gives an
    // entry, just without a size.
    if (cells.size() > 4) addSize(e, nodeTextHTML(cells[4]));
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

// Writes *skip only when it returns no query, which happens only for a film without an IMDb id.
// Any other category, an empty one included, is searched by title.
std::optional<Query> buildISQuery(const api::PreparedMetadata& m, std::string* skip) {
  if (strings::EqualFold(categoryOfSiteMeta(m), "MOVIE")) {
    std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
    if (imdb.empty()) {
      *skip = "missing IMDb ID for IS movie dupe search";
      return std::nullopt;
    }
    return Query{{"do", {"search"}}, {"search_type", {"t_genre"}}, {"keywords", {imdb}}};
  }
  std::string title(strings::TrimSpace(m.Release.Title));
  if (title.empty()) title = strings::TrimSpace(m.ReleaseName);
  std::string se = resolveSeasonEpisodeQuery(m);
  // The outer trim matters when there is no season or episode: "Dark" plus "S01E05" gives "Dark
  // S01E05", while "Dark" plus "" would otherwise keep a trailing space.
  return Query{{"do", {"search"}}, {"search_type", {"t_name"}},
               {"keywords", {std::string(strings::TrimSpace(title + " " + se))}}};
}

namespace {
// doHTMLGet parses a page whatever its status, so without this range check an error page would be
// read as a result list.
bool thrOK(const Result<htmlReply>& r) { return r && r->status >= 200 && r->status <= 299; }
}  // namespace

// Id and credentials are checked before the login, so a search that cannot run sends no request.
// One login serves every page.
Result<SearchResult> SearchTHR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
    std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for THR dupe search");
  auto [tc, found] = trackerCfg("THR", env.cfg);
  if (!found || strings::TrimSpace(tc.Username).empty() || strings::TrimSpace(tc.Password).empty()) {
    return skipSearch("missing THR username/password");
  }
  if (!env.http) return skipSearch("THR login failed");
  std::string base = siteBaseURL("THR", env.cfg);
  auto cookies = loginTHR(ctx, *env.http, base, tc.Username, tc.Password);
  if (!cookies) return skipSearch("THR login failed");
  SearchResult out;
  // Page 0 is requested without a page parameter; the next requests carry page=1 up to page=10.
  for (int page = 0; page < kMaxTHRPages; ++page) {
    Query q{{"search", {imdb}}, {"blah", {"2"}}, {"incldead", {"1"}}};
    if (page > 0) q["page"] = {std::to_string(page)};
    auto reply = doHTMLGet(ctx, *env.http, base + "/browse.php", q, *cookies);
    // A failure on a later page also drops the entries gathered so far, so a partial list is not
    // returned as a complete one.
    if (!thrOK(reply)) return skipSearch("THR search failed");
    bool hasNext = false;
    auto entries = reply->doc ? parseTHRPage(*reply->doc, base, &hasNext) : std::vector<api::DupeEntry>{};
    bool added = !entries.empty();
    for (auto& e : entries) out.entries.push_back(std::move(e));
    // Stops without a next link, and also when a page gave no entries even if it shows one. A
    // reply without a document leaves hasNext false and ends here too.
    if (!hasNext || !added) break;
  }
  return out;
}

Result<SearchResult> SearchPTS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
    std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for PTS dupe search");
  std::string base = siteBaseURL("PTS", env.cfg);
  auto cookies = siteCookies(ctx, env, "PTS", base);
  if (!cookies) return skipSearch("missing valid PTS cookies");
  if (!env.http) return skipSearch("PTS search failed");
  auto reply = doHTMLGet(ctx, *env.http, base + "/torrents.php",
                         {{"incldead", {"1"}}, {"search", {imdb}}, {"search_area", {"4"}}}, *cookies);
  if (!thrOK(reply)) return skipSearch("PTS search failed");
  // A good status without a document counts as an empty result, not as a skip.
  return SearchResult{reply->doc ? parsePTSPage(*reply->doc) : std::vector<api::DupeEntry>{}, {}};
}

Result<SearchResult> SearchIS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
    std::string base = siteBaseURL("IS", env.cfg);
  auto cookies = siteCookies(ctx, env, "IS", base);
  // Cookies are checked before the query is built, so when both are lacking the reported reason is
  // the cookies.
  if (!cookies) return skipSearch("missing valid IS cookies");
  std::string reason;
  auto q = buildISQuery(m, &reason);
  if (!q) return skipSearch(reason);
  if (!env.http) return skipSearch("IS search failed");
  auto reply = doHTMLGet(ctx, *env.http, base + "/browse.php", *q, *cookies);
  if (!thrOK(reply)) return skipSearch("IS search failed");
  return SearchResult{reply->doc ? parseISPage(*reply->doc, base) : std::vector<api::DupeEntry>{}, {}};
}

}  // namespace pomex::dupechecking

namespace pomex::dupechecking {

HandlerPtr newTHRHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchTHR); }
HandlerPtr newPTSHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchPTS); }
HandlerPtr newISHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchIS); }

}  // namespace pomex::dupechecking
