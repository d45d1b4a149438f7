/*
 * Finds releases already on FF by reading HTML in two stages: the search result page yields title
 * group links, and each group page yields entries for its torrent rows. SearchFF makes the
 * requests and hands the parsed documents to the two parsers, which do no network work themselves.
 * A missing id, cookie set, client or result page turns the search into a skip with a note, while
 * a group page that fails costs just that group's entries.
 */
#include "trackers/impl/ff/dupe.h"

#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::ff {

using dupechecking::classicOK;
using dupechecking::classicTitleFallback;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

std::vector<std::string> parseFFGroupLinks(const web::HTMLNode& doc, std::string_view base) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const web::HTMLNode* a : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         if (!n.IsElement("a")) return false;
         std::string h = commonhttp::AttrText(&n, "href");
         // A link with torrentid points at one torrent inside a group, so it is left out; the
         // group page lists that torrent anyway.
         return strings::Contains(h, "torrents.php?id=") && !strings::Contains(h, "torrentid");
       })) {
    std::string url = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    // Duplicates are tested after the href is made absolute, so "torrents.php?id=10" and
    // "/torrents.php?id=10" count as one group and cause one request. The set tests membership,
    // while out keeps the order in which the links were found.
    if (url.empty() || !seen.insert(url).second) continue;
    out.push_back(url);
  }
  return out;
}

std::vector<api::DupeEntry> parseFFGroupPage(const web::HTMLNode& doc, std::string_view groupURL) {
  static const Regexp groupID = Regexp::MustCompile(R"(torrents\.php\?id=(\d+))");
  // The id is taken from the group address, so all entries of a page share it:
  // "torrents.php?id=10" gives "10". Without a match the entries go out with no ID set.
  auto idm = groupID.FindStringSubmatch(groupURL);
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         std::string id = commonhttp::AttrText(&n, "id");
         return n.IsElement("tr") && id.size() > 6 && strings::HasPrefix(id, "torrent");
       })) {
    const web::HTMLNode* a = web::FirstHTML(row, [](const web::HTMLNode& n) {
      return n.IsElement("a") && strings::Contains(commonhttp::AttrText(&n, "onclick"), "gtoggle");
    });
    // The name is read from the link whose onclick holds gtoggle, so a row without one has nothing
    // to report.
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = groupURL;
    if (!idm.empty()) e.ID = idm[1];
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<SearchResult> SearchFF(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (!m.Anime && imdb.empty()) return skipSearch("missing IMDb ID for FF dupe search");
  std::string base = siteBaseURL("FF", env.cfg);
  auto cookies = siteCookies(ctx, env, "FF", base);
  if (!cookies) return skipSearch("missing valid FF cookies");
  if (!env.http) return skipSearch("FF search failed");
  std::string term = m.Anime ? classicTitleFallback(m) : imdb;
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php", {{"searchstr", {term}}}, *cookies);
  if (!classicOK(reply) || !reply->doc) return skipSearch("FF search failed");
  auto baseURL = web::ParseURL(base);
  SearchResult out;
  for (const std::string& group : parseFFGroupLinks(*reply->doc, base)) {
    // Cancelling ends the loop but still returns the entries gathered so far as a success.
    if (ctx.Done()) break;
    // Cookies go only to the site's own host.
    auto gu = web::ParseURL(group);
    // If either address fails to parse this is false, and the page is requested without cookies.
    bool sameHost = baseURL && gu && strings::EqualFold(gu->host, baseURL->host);
    auto page = commonhttp::GetHTML(ctx, *env.http, group, {}, sameHost ? *cookies : std::vector<web::Cookie>{});
    if (!classicOK(page) || !page->doc) continue;
    for (auto& e : parseFFGroupPage(*page->doc, group)) out.entries.push_back(std::move(e));
  }
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchFF); }

}  // namespace pomex::trackers::impl::ff
