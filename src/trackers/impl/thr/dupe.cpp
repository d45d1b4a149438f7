/*
 * Finds existing THR uploads of a film by its IMDb id. SearchTHR checks the id and the configured
 * credentials before it sends anything, logs in once for the session cookies, then walks the
 * browse pages with them and collects the entries parseTHRPage reads from each. Each failure comes
 * back as a skip with a reason instead of an error.
 */
#include "trackers/impl/thr/dupe.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/classic_pages.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/thr/login.h"
#include "web/url.h"

namespace pomex::trackers::impl::thr {

using dupechecking::classicOK;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

const Regexp& thrNamePattern() {
  // The lazy group runs up to the first "','/images", so a name with an apostrophe survives whole:
  // overlibImage('A'B','/images/x') gives A'B.
  static const Regexp re = Regexp::MustCompile(R"(overlibImage\('(.+?)','/images)");
  return re;
}

std::string parseTHRName(std::string_view script) {
  auto m = thrNamePattern().FindStringSubmatch(strings::TrimSpace(script));
  if (m.size() < 2) return "";
  return std::string(strings::TrimSpace(m[1]));
}

std::vector<api::DupeEntry> parseTHRPage(const web::HTMLNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  auto links = web::FindHTML(&doc, [](const web::HTMLNode& n) {
    return n.IsElement("a") && strings::HasPrefix(commonhttp::AttrText(&n, "href"), "details.php");
  });
  for (const web::HTMLNode* a : links) {
    std::string name = parseTHRName(commonhttp::AttrText(a, "onmousemove"));
    // A link without the pop-up script falls back to its visible text. One with neither, such as a
    // link around a picture, is dropped on the next line.
    if (name.empty()) name = strings::TrimSpace(web::HTMLText(a));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    e.Link = commonhttp::AbsoluteURL(base, commonhttp::AttrText(a, "href"));
    out.push_back(std::move(e));
  }
  *hasNext = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
               // Lowercasing first lets a link reading "Next >" count.
               return n.IsElement("a") && strings::Contains(strings::ToLower(web::HTMLText(&n)), "next");
             }) != nullptr;
  return out;
}

Result<SearchResult> SearchTHR(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for THR dupe search");
  auto [tc, found] = trackerCfg("THR", env.cfg);
  if (!found || strings::TrimSpace(tc.Username).empty() || strings::TrimSpace(tc.Password).empty()) {
    return skipSearch("missing THR username/password");
  }
  if (!env.http) return skipSearch("THR login failed");
  std::string base = siteBaseURL("THR", env.cfg);
  auto cookies = THRLoginCookies(ctx, *env.http, base, tc.Username, tc.Password);
  if (!cookies) return skipSearch("THR login failed");
  SearchResult out;
  for (int page = 0; page < kMaxTHRPages; ++page) {
    commonhttp::SearchQuery q{{"search", {imdb}}, {"blah", {"2"}}, {"incldead", {"1"}}};
    // Pages count from zero and the first request leaves the number out, so with a limit of 11 the
    // last request asks for page=10.
    if (page > 0) q["page"] = {std::to_string(page)};
    auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/browse.php", q, *cookies);
    // Leaving here discards the entries of earlier pages, so a partial list is never passed off as
    // a full result.
    if (!classicOK(reply)) return skipSearch("THR search failed");
    bool hasNext = false;
    auto entries = reply->doc ? parseTHRPage(*reply->doc, base, &hasNext) : std::vector<api::DupeEntry>{};
    bool added = !entries.empty();
    for (auto& e : entries) out.entries.push_back(std::move(e));
    // A page without entries ends the walk even when it links to a next one.
    if (!hasNext || !added) break;
  }
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchTHR); }

}  // namespace pomex::trackers::impl::thr
