/*
 * Looks up existing releases on four cookie-session trackers and turns their HTML into dupe
 * entries. A search checks its preconditions, gets cookies, sends a query and hands the page to
 * its own parser; a missing precondition or a failed search request gives a skip note instead of
 * an error. FF then opens the group pages it found and HDS walks numbered result pages, while FL
 * and HDT read a single page. The parsers drop entries without a name but keep those without an ID
 * or size.
 */
#include "trackers/dupechecking/ff_fl_hds_hdt_search.h"

#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::dupechecking {

namespace {

std::string classicTitleFallback(const api::PreparedMetadata& m) {
  std::string t(strings::TrimSpace(m.Release.Title));
  if (t.empty()) t = strings::TrimSpace(m.ReleaseName);
  return t;
}

// The comparison is exact and case-sensitive: "1080P" and "576p" are both refused. HDS and HDT
// call it first, before asking for cookies or sending requests.
bool classicResolutionGate(const api::PreparedMetadata& m) {
  std::string r(strings::TrimSpace(m.Release.Resolution));
  return r == "2160p" || r == "1080p" || r == "1080i" || r == "720p";
}

bool classicOK(const auto& r) { return r && r->status >= 200 && r->status <= 299; }

// Searches all descendants of the row, so a layout row wrapped around a nested table finds that
// table's first link. Returns null when no link passes the test.
const web::HTMLNode* classicFirstAnchor(const web::HTMLNode* row,
                                        const std::function<bool(const std::string&)>& hrefTest) {
  return web::FirstHTML(
      row, [&](const web::HTMLNode& n) { return n.IsElement("a") && hrefTest(commonhttp::AttrText(&n, "href")); });
}

// The first cell with class cls whose text holds a size.
void classicRowSize(const web::HTMLNode* row, std::string_view cls, api::DupeEntry& e) {
  // The size pattern is part of the search condition, so a cell of the right class holding "n/a"
  // is passed over and a later one with "12.5 GB" is taken. Without a match the entry's size stays
  // unset.
  const web::HTMLNode* td = web::FirstHTML(row, [&](const web::HTMLNode& n) {
    return n.IsElement("td") && commonhttp::HasClass(&n, cls) && sizePattern().MatchString(web::HTMLText(&n));
  });
  if (td != nullptr) addSize(e, web::HTMLText(td));
}

}  // namespace

std::vector<std::string> parseFFGroupLinks(const web::HTMLNode& doc, std::string_view base) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const web::HTMLNode* a : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         if (!n.IsElement("a")) return false;
         std::string h = commonhttp::AttrText(&n, "href");
         // Links with a torrentid point at one torrent inside a group; following them would load
         // the same group page again under another URL.
         return strings::Contains(h, "torrents.php?id=") && !strings::Contains(h, "torrentid");
       })) {
    std::string url = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    // Duplicates are recognised by absolute URL: "torrents.php?id=10" and "/torrents.php?id=10"
    // become the same address and are fetched once. The vector keeps the page order.
    if (url.empty() || !seen.insert(url).second) continue;
    out.push_back(url);
  }
  return out;
}

// The ID is cut from the group URL, not from the rows, so all entries of a page share one ID and
// link: torrents.php?id=10 gives each of them the ID "10".
std::vector<api::DupeEntry> parseFFGroupPage(const web::HTMLNode& doc, std::string_view groupURL) {
  static const Regexp groupID = Regexp::MustCompile(R"(torrents\.php\?id=(\d+))");
  auto idm = groupID.FindStringSubmatch(groupURL);
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         std::string id = commonhttp::AttrText(&n, "id");
         return n.IsElement("tr") && id.size() > 6 && strings::HasPrefix(id, "torrent");
       })) {
    const web::HTMLNode* a = web::FirstHTML(row, [](const web::HTMLNode& n) {
      return n.IsElement("a") && strings::Contains(commonhttp::AttrText(&n, "onclick"), "gtoggle");
    });
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = groupURL;
    if (!idm.empty()) e.ID = idm[1];
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::DupeEntry> parseFLPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* a : web::FindHTML(&doc, [](const web::HTMLNode& n) {
         std::string h = commonhttp::AttrText(&n, "href");
         // The raw href is tested, so only relative links starting this way count. A second
         // parameter, as in details.php?id=8&hit=1, marks a link that is not a result.
         return n.IsElement("a") && strings::HasPrefix(h, "details.php?id=") && !strings::Contains(h, "&");
       })) {
    api::DupeEntry e;
    // The title attribute comes first because the visible text can be cut short, as in
    // "Example.2019.1080p...".
    e.Name = commonhttp::AttrText(a, "title");
    if (e.Name.empty()) e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    if (auto u = web::ParseURL(e.Link)) {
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

// Cuts at the first marker, which keeps menu links above it out of the row search. The result is a
// copy and does not depend on the lifetime of body.
std::optional<std::string> cutHDSPage(std::string_view body) {
  auto at = body.find("Show/Hide Categories");
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(body.substr(at + std::string_view("Show/Hide Categories").size()));
}

std::vector<api::DupeEntry> parseHDSRows(const web::HTMLNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a =
        classicFirstAnchor(row, [](const std::string& h) { return strings::Contains(h, "page=torrent-details"); });
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    if (e.Name.empty()) e.Name = commonhttp::AttrText(a, "title");
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    classicRowSize(row, "lista", e);
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  // A link with pages= and a number counts whatever page it leads to, even an earlier one. The
  // flag alone therefore can't end the walk, which is why SearchHDS also stops on a page without
  // entries.
  static const Regexp pagesNum = Regexp::MustCompile(R"(pages=(\d+))");
  *hasNext = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
               if (!n.IsElement("a")) return false;
               std::string h = commonhttp::AttrText(&n, "href");
               if (!strings::Contains(h, "pages=")) return false;
               std::string t(strings::TrimSpace(web::HTMLText(&n)));
               return strings::EqualFold(t, "next") || t == ">>" || pagesNum.MatchString(h);
             }) != nullptr;
  return out;
}

std::vector<api::DupeEntry> parseHDTPage(const web::HTMLNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  // Nested tables give one entry per enclosing row: a layout row around a result row yields the
  // same link a second time, and nothing here removes the repeat.
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a =
        classicFirstAnchor(row, [](const std::string& h) { return strings::Contains(h, "details.php?id="); });
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    classicRowSize(row, "mainblockcontent", e);
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<SearchResult> SearchFF(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  // Anime is searched by title, so only other releases need the IMDb ID. This check precedes the
  // cookie lookup, so its note is the one reported when both are missing.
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
    // A cancelled context ends the loop, and the entries gathered so far are returned as a normal
    // result.
    if (ctx.Done()) break;
    // Cookies go only to the site's own host.
    auto gu = web::ParseURL(group);
    bool sameHost = baseURL && gu && strings::EqualFold(gu->host, baseURL->host);
    auto page = commonhttp::GetHTML(ctx, *env.http, group, {}, sameHost ? *cookies : std::vector<web::Cookie>{});
    // One failing group page costs only its own entries; the other groups are still read.
    if (!classicOK(page) || !page->doc) continue;
    for (auto& e : parseFFGroupPage(*page->doc, group)) out.entries.push_back(std::move(e));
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
  // The searchin value follows the kind of term: "3" with an IMDb ID, "0" with a title.
  commonhttp::SearchQuery q{
      {"cat", {std::to_string(resolveFLCategoryID(m))}}, {"search", {term}}, {"searchin", {imdb.empty() ? "0" : "3"}}};
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", q, *cookies);
  if (!classicOK(reply) || !reply->doc) return skipSearch("FL search failed");
  return SearchResult{parseFLPage(*reply->doc, base), {}};
}

Result<SearchResult> SearchHDS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!classicResolutionGate(m)) return skipSearch("resolution below HDS dupe-check minimum");
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for HDS dupe search");
  std::string base = siteBaseURL("HDS", env.cfg);
  auto cookies = siteCookies(ctx, env, "HDS", base);
  if (!cookies) return skipSearch("missing valid HDS cookies");
  if (!env.http) return skipSearch("HDS search failed");
  SearchResult out;
  // Pages count from 0, so the limit of 11 allows requests for pages 0 to 10.
  for (int page = 0; page < kMaxHDSPages; ++page) {
    commonhttp::SearchQuery q{{"page", {"torrents"}},
                              {"search", {imdb}},
                              {"active", {"0"}},
                              {"options", {"2"}},
                              {"pages", {std::to_string(page)}}};
    auto reply = commonhttp::GetText(ctx, *env.http, base + "/index.php", q, {}, *cookies);
    // A failure on a later page also discards the entries of earlier pages; the caller gets a skip
    // note in place of a partial list.
    if (!classicOK(reply)) return skipSearch("HDS search failed");
    auto part = cutHDSPage(reply->body);
    // A page without the marker ends the walk without a note and keeps what was collected; on page
    // 0 that means an empty result.
    if (!part) break;
    auto doc = web::ParseHTML(*part);
    if (!doc) return skipSearch("HDS response parse failed");
    bool hasNext = false;
    auto entries = parseHDSRows(*doc, base, &hasNext);
    bool added = !entries.empty();
    for (auto& e : entries) out.entries.push_back(std::move(e));
    if (!hasNext || !added) break;
  }
  return out;
}

Result<SearchResult> SearchHDT(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!classicResolutionGate(m)) return skipSearch("resolution below HDT dupe-check minimum");
  std::string base = siteBaseURL("HDT", env.cfg);
  auto cookies = siteCookies(ctx, env, "HDT", base);
  if (!cookies) return skipSearch("missing valid HDT cookies");
  if (!env.http) return skipSearch("HDT search failed");
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  // With neither ID nor title the term is empty and the request is still sent, unlike FL, which
  // skips.
  std::string term = imdb.empty() ? classicTitleFallback(m) : imdb;
  commonhttp::SearchQuery q{{"active", {"0"}},
                            {"category[]", {std::to_string(resolveHDTCategoryID(m))}},
                            {"search", {term}},
                            {"options", {imdb.empty() ? "3" : "2"}}};
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php", q, *cookies);
  if (!classicOK(reply) || !reply->doc) return skipSearch("HDT search failed");
  return SearchResult{parseHDTPage(*reply->doc, base), {}};
}

HandlerPtr newFFHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchFF); }
HandlerPtr newFLHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchFL); }
HandlerPtr newHDSHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchHDS); }
HandlerPtr newHDTHandler(const HandlerDeps& deps) { return newSiteHandler(deps, SearchHDT); }

}  // namespace pomex::trackers::dupechecking
