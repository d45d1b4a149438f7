/*
 * Looks on the IS browse page for releases that may duplicate the one being prepared. SearchIS
 * resolves the base address, cookies and query in that order, fetches /browse.php and hands the
 * parsed page to parseISPage. A step that cannot go on returns through skipSearch with a reason
 * instead of an error. buildISQuery and parseISPage make no requests, so they depend on their
 * arguments alone.
 */
#include "trackers/impl/is/dupe.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::is {

using dupechecking::addSize;
using dupechecking::categoryOfSiteMeta;
using dupechecking::classicOK;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::resolveSeasonEpisodeQuery;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

std::vector<api::DupeEntry> parseISPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  // The id test keeps out details links that stand in other tables of the page. A page without
  // this table, such as a login page, gives an empty list.
  const web::HTMLNode* table = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
    return n.IsElement("table") && commonhttp::AttrText(&n, "id") == "sortabletable";
  });
  if (table == nullptr) return out;
  for (const web::HTMLNode* row : web::FindHTML(table, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a = web::FirstHTML(row, [](const web::HTMLNode& n) {
      return n.IsElement("a") && strings::Contains(commonhttp::AttrText(&n, "href"), "details.php?id=");
    });
    // Rows without a details link, such as a heading row, are not releases.
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    auto cells = web::FindHTML(row, [](const web::HTMLNode& n) { return n.IsElement("td"); });
    // The size is the fifth cell. A row with four cells or fewer still becomes an entry, just
    // without a size.
    if (cells.size() > 4) addSize(e, web::HTMLText(cells[4]));
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

std::optional<commonhttp::SearchQuery> buildISQuery(const api::PreparedMetadata& m, std::string* skip) {
  // Films are searched by IMDb id alone, everything else by name.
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
  // The outer trim removes the joining space when there is no season or episode: "Example" and
  // "S02E05" give "Example S02E05", "Example" and "" give "Example".
  return commonhttp::SearchQuery{{"do", {"search"}},
                                 {"search_type", {"t_name"}},
                                 {"keywords", {std::string(strings::TrimSpace(title + " " + se))}}};
}

Result<SearchResult> SearchIS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string base = siteBaseURL("IS", env.cfg);
  // Cookies are checked before the query, so their skip reason wins when the IMDb id is missing
  // too.
  auto cookies = siteCookies(ctx, env, "IS", base);
  if (!cookies) return skipSearch("missing valid IS cookies");
  std::string reason;
  auto q = buildISQuery(m, &reason);
  if (!q) return skipSearch(reason);
  if (!env.http) return skipSearch("IS search failed");
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", *q, *cookies);
  if (!classicOK(reply)) return skipSearch("IS search failed");
  return SearchResult{reply->doc ? parseISPage(*reply->doc, base) : std::vector<api::DupeEntry>{}, {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchIS); }

}  // namespace pomex::trackers::impl::is
