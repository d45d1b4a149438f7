/*
 * Looks on HDT for releases that may duplicate the one being prepared. SearchHDT checks the
 * resolution, cookies and client, asks torrents.php for a single category and passes the page to
 * parseHDTPage, which turns its rows into entries. Whatever stops it on the way comes back as a
 * skipped search with a reason, not as an error.
 */
#include "trackers/impl/hdt/dupe.h"

#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdt {

using dupechecking::classicFirstAnchor;
using dupechecking::classicOK;
using dupechecking::classicResolutionGate;
using dupechecking::classicRowSize;
using dupechecking::classicTitleFallback;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteFacts;
using dupechecking::siteFactsOf;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

// Gives the numbers that resolveCategoryID sends with an upload, so the search looks where the
// release would land: a movie at 1080p is 5 in both.
int64_t resolveHDTCategoryID(const api::PreparedMetadata& meta) {
  siteFacts f = siteFactsOf(meta);
  bool tv = f.category == "TV";
  if (f.bdmv || f.disc) return f.res == "2160p" ? (tv ? 72 : 70) : (tv ? 59 : 1);
  if (f.remux) return (f.uhd && f.res == "2160p") ? (tv ? 73 : 71) : (tv ? 60 : 2);
  if (f.res == "1080i" || f.res == "1080p") return tv ? 30 : 5;
  if (f.res == "2160p") return tv ? 65 : 64;
  return tv ? 38 : 3;
}

std::vector<api::DupeEntry> parseHDTPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a =
        classicFirstAnchor(row, [](const std::string& h) { return strings::Contains(h, "details.php?id="); });
    // Rows without a details link, such as headings, are not results.
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    classicRowSize(row, "mainblockcontent", e);
    // A link without text, for example around a picture, gives no name to compare and is dropped.
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<SearchResult> SearchHDT(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!classicResolutionGate(m)) return skipSearch("resolution below HDT dupe-check minimum");
  std::string base = siteBaseURL("HDT", env.cfg);
  auto cookies = siteCookies(ctx, env, "HDT", base);
  if (!cookies) return skipSearch("missing valid HDT cookies");
  // Has to come before the client is dereferenced for the request below.
  if (!env.http) return skipSearch("HDT search failed");
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  // Without an IMDb number the title is searched instead, and options must change with it: "2"
  // goes with IMDb, "3" with a title.
  std::string term = imdb.empty() ? classicTitleFallback(m) : imdb;
  commonhttp::SearchQuery q{{"active", {"0"}},
                            {"category[]", {std::to_string(resolveHDTCategoryID(m))}},
                            {"search", {term}},
                            {"options", {imdb.empty() ? "3" : "2"}}};
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php", q, *cookies);
  if (!classicOK(reply) || !reply->doc) return skipSearch("HDT search failed");
  return SearchResult{parseHDTPage(*reply->doc, base), {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchHDT); }

}  // namespace pomex::trackers::impl::hdt
