/*
 * Looks for existing HDS uploads of a film by walking the site's result pages. SearchHDS checks
 * resolution, IMDb id, cookies and client before it sends anything, then for each page has
 * cutHDSPage drop the part before the results and parseHDSRows read the rest. Its own checks and
 * failed requests end in a skip note, not an error. Paging stops at a page without the marker,
 * without entries or without a further link, or at kMaxHDSPages.
 */
#include "trackers/impl/hds/dupe.h"

#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::hds {

using dupechecking::classicFirstAnchor;
using dupechecking::classicOK;
using dupechecking::classicResolutionGate;
using dupechecking::classicRowSize;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

std::optional<std::string> cutHDSPage(std::string_view body) {
  auto at = body.find("Show/Hide Categories");
  if (at == std::string_view::npos) return std::nullopt;
  // Starts past the marker itself and returns a copy, so the result does not depend on body
  // staying alive.
  return std::string(body.substr(at + std::string_view("Show/Hide Categories").size()));
}

// hasNext must not be null: it is written on each call, whether or not rows were found.
std::vector<api::DupeEntry> parseHDSRows(const web::HTMLNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    const web::HTMLNode* a =
        classicFirstAnchor(row, [](const std::string& h) { return strings::Contains(h, "page=torrent-details"); });
    // Rows without a link to a torrent's page, such as headings, are no results.
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(web::HTMLText(a));
    // A link without text, for example around an image, may still name the torrent in its title.
    // If that is empty too, the row is dropped below.
    if (e.Name.empty()) e.Name = commonhttp::AttrText(a, "title");
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    classicRowSize(row, "lista", e);
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  static const Regexp pagesNum = Regexp::MustCompile(R"(pages=(\d+))");
  *hasNext = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
               if (!n.IsElement("a")) return false;
               std::string h = commonhttp::AttrText(&n, "href");
               if (!strings::Contains(h, "pages=")) return false;
               std::string t(strings::TrimSpace(web::HTMLText(&n)));
               // A link with a page number in its address is enough, whatever its text, so this
               // can be true on the last page as well. SearchHDS therefore also stops at a page
               // without entries.
               return strings::EqualFold(t, "next") || t == ">>" || pagesNum.MatchString(h);
             }) != nullptr;
  return out;
}

Result<SearchResult> SearchHDS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!classicResolutionGate(m)) return skipSearch("resolution below HDS dupe-check minimum");
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for HDS dupe search");
  std::string base = siteBaseURL("HDS", env.cfg);
  auto cookies = siteCookies(ctx, env, "HDS", base);
  if (!cookies) return skipSearch("missing valid HDS cookies");
  // Must come before the loop, which dereferences the client.
  if (!env.http) return skipSearch("HDS search failed");
  SearchResult out;
  // Page numbers start at 0, so the last one asked for is 10.
  for (int page = 0; page < kMaxHDSPages; ++page) {
    commonhttp::SearchQuery q{{"page", {"torrents"}},
                              {"search", {imdb}},
                              {"active", {"0"}},
                              {"options", {"2"}},
                              {"pages", {std::to_string(page)}}};
    auto reply = commonhttp::GetText(ctx, *env.http, base + "/index.php", q, {}, *cookies);
    // A failure on a later page discards the entries already gathered and returns the note alone.
    if (!classicOK(reply)) return skipSearch("HDS search failed");
    auto part = cutHDSPage(reply->body);
    // Unlike a failed request, a page without the marker keeps what earlier pages gave and leaves
    // no note.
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

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchHDS); }

}  // namespace pomex::trackers::impl::hds
