/*
 * Searches the site's torrent list for the release's IMDb id and turns the names on the result
 * page into possible duplicates. NewDupeSearch hands SearchPTS to the shared site handler;
 * SearchPTS checks the id, cookies and HTTP client before it sends a request, then passes the
 * parsed page to parsePTSPage.
 */
#include "trackers/impl/pts/dupe.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::pts {

using dupechecking::classicOK;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

// Takes the trimmed text of the b elements as names and ignores blank ones. Entries carry nothing
// but the name, and repeated names are kept.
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

// Problems on the way here give a skipped search with a reason, not an error.
Result<SearchResult> SearchPTS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for PTS dupe search");
  std::string base = siteBaseURL("PTS", env.cfg);
  auto cookies = siteCookies(ctx, env, "PTS", base);
  if (!cookies) return skipSearch("missing valid PTS cookies");
  if (!env.http) return skipSearch("PTS search failed");
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php",
                                   {{"incldead", {"1"}}, {"search", {imdb}}, {"search_area", {"4"}}}, *cookies);
  if (!classicOK(reply)) return skipSearch("PTS search failed");
  // A good reply without a parsed document counts as a search that found nothing, which differs
  // from a skip.
  return SearchResult{reply->doc ? parsePTSPage(*reply->doc) : std::vector<api::DupeEntry>{}, {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchPTS); }

}  // namespace pomex::trackers::impl::pts
