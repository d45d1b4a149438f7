/*
 * Finds releases already on FL by reading one page of the site's browse search. The handler from
 * NewDupeSearch runs SearchFL, which needs stored cookies, a search term and an HTTP client before
 * it sends the request, and parseFLPage turns the links of the reply into entries. When one of
 * these is missing or the fetch fails, the result is a skip with a note, not an error.
 */
#include "trackers/impl/fl/dupe.h"

#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::fl {

using dupechecking::classicOK;
using dupechecking::classicTitleFallback;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteFacts;
using dupechecking::siteFactsOf;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

// The order of the tests decides: a 2160p BDMV of a TV show gets 27 and not 26, because TV is
// asked before the disc.
int64_t resolveFLCategoryID(const api::PreparedMetadata& meta) {
  siteFacts f = siteFactsOf(meta);
  bool sd = f.res == "480p" || f.res == "576p";
  if (meta.Anime) return 24;
  if (f.dvd) return 2;
  if (f.category == "TV") return f.res == "2160p" ? 27 : sd ? 23 : 21;
  if (f.bdmv || f.remux) return f.res == "2160p" ? 26 : 20;
  if (f.res == "2160p") return 6;
  if (sd) return 1;
  return 4;
}

std::vector<api::DupeEntry> parseFLPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  // A link with further parameters, such as details.php?id=8&hit=1, is passed over, so that just
  // the plain link to a torrent counts.
  for (const web::HTMLNode* a : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         std::string h = commonhttp::AttrText(&n, "href");
         return n.IsElement("a") && strings::HasPrefix(h, "details.php?id=") && !strings::Contains(h, "&");
       })) {
    api::DupeEntry e;
    // The title attribute goes first because the visible text may be shortened.
    e.Name = commonhttp::AttrText(a, "title");
    if (e.Name.empty()) e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    if (auto u = web::ParseURL(e.Link)) {
      // An entry whose address has no id is still kept, with an empty ID, as long as it has a
      // name.
      for (const auto& [k, v] : u->Query()) {
        if (k == "id") {
          e.ID = strings::TrimSpace(v);
          break;
        }
      }
    }
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<SearchResult> SearchFL(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string base = siteBaseURL("FL", env.cfg);
  if (!env.cookies) return skipSearch("missing valid FL cookies");
  auto cookies = env.cookies(ctx, "FL", std::string(kFLCookieDomain));
  if (!cookies) return skipSearch("missing valid FL cookies");
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  std::string term = imdb.empty() ? classicTitleFallback(m) : imdb;
  if (term.empty()) return skipSearch("missing FL search query");
  if (!env.http) return skipSearch("FL search failed");
  // The searchin value must fit the term: 3 goes with an IMDb id, 0 with a title.
  commonhttp::SearchQuery q{
      {"cat", {std::to_string(resolveFLCategoryID(m))}}, {"search", {term}}, {"searchin", {imdb.empty() ? "0" : "3"}}};
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", q, *cookies);
  if (!classicOK(reply) || !reply->doc) return skipSearch("FL search failed");
  return SearchResult{parseFLPage(*reply->doc, base), {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchFL); }

}  // namespace pomex::trackers::impl::fl
