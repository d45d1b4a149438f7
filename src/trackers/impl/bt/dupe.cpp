/*
 * Looks for releases the site already has. SearchBT picks a search term, reads the result table
 * for group links, then loads the group pages in a worker pool and turns the release names found
 * there into dupe entries. Trouble before the group pages ends in a skip with a reason, while a
 * group page that fails only loses its own names. The workers share one list of names, guarded by
 * a mutex.
 */
#include "trackers/impl/bt/dupe.h"

#include <charconv>
#include <mutex>

#include "base/strings.h"
#include "base/sync.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::bt {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;
using dupechecking::stringsToDupeEntries;

namespace {

// Exact attribute names and exact class tokens, as the site writes them.
bool btRawAttr(const web::HTMLNode& n, std::string_view name, std::string* out) {
  // Returns true for an attribute that is present but empty, and leaves the output untouched when
  // there is no match.
  for (const auto& [k, v] : n.attrs) {
    if (k == name) {
      *out = v;
      return true;
    }
  }
  return false;
}
// A missing attribute and an empty one look the same here; use btRawAttr where the difference
// matters.
std::string btAttr(const web::HTMLNode& n, std::string_view name) {
  std::string v;
  btRawAttr(n, name, &v);
  return v;
}
bool hasBTClass(const web::HTMLNode& n, std::string_view cls) {
  for (const auto& tok : strings::Fields(btAttr(n, "class"))) {
    if (tok == cls) return true;
  }
  return false;
}
// Accepts "torrent" followed by a whole number that fits 64 bits. "torrent123" passes, while
// "torrent", "torrent_table" and "torrent12a" don't.
bool btTorrentRowID(std::string_view id) {
  if (!strings::HasPrefix(id, "torrent")) return false;
  std::string_view rest = id.substr(7);
  // std::from_chars doesn't accept a leading plus, so the sign is taken off first.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  return !rest.empty() && ec == std::errc() && p == rest.data() + rest.size();
}

}  // namespace

// The text from the metadata wins when it isn't blank; otherwise a positive numeric id is
// formatted, and an empty result means that no id is known.
std::string resolveBTIMDbIDText(const api::PreparedMetadata& m) {
  if (m.ExternalMetadata.IMDB) {
    std::string t(strings::TrimSpace(m.ExternalMetadata.IMDB->IMDbIDText));
    if (!t.empty()) return t;
  }
  return m.ExternalIDs.IMDBID > 0 ? siteIMDbText(m.ExternalIDs.IMDBID) : "";
}

std::string resolveBTSearchTerm(const api::PreparedMetadata& m) {
  std::string imdb = resolveBTIMDbIDText(m);
  if (!m.Anime) return imdb;
  const auto& em = m.ExternalMetadata;
  // Anime is searched by title. The first candidate that isn't blank wins, from the English TVDB
  // name down to the release name, with the IMDb id as the last resort.
  for (std::string_view c :
       {em.TVDB ? std::string_view(em.TVDB->NameEnglish) : "", em.TMDB ? std::string_view(em.TMDB->Title) : "",
        em.IMDB ? std::string_view(em.IMDB->Title) : "", em.TVDB ? std::string_view(em.TVDB->Name) : "",
        em.TMDB ? std::string_view(em.TMDB->OriginalTitle) : "", std::string_view(m.ReleaseName),
        std::string_view(imdb)}) {
    if (!strings::TrimSpace(c).empty()) return std::string(strings::TrimSpace(c));
  }
  return "";
}

void findBTGroupLinks(const web::HTMLNode& node, std::set<std::string>& links) {
  for (const web::HTMLNode* a : web::FindHTML(&node, [](const web::HTMLNode& n) { return n.IsElement("a"); })) {
    std::string href;
    if (!btRawAttr(*a, "href", &href)) continue;
    // A link such as torrents.php?id=12&torrentid=34 points at a single torrent and is passed
    // over. The set keeps a group linked several times from being fetched twice.
    if (strings::Contains(href, "torrents.php?id=") && !strings::Contains(href, "torrentid")) links.insert(href);
  }
}

std::vector<std::string> processBTGroupPage(const web::HTMLNode& doc, bool seasonPack) {
  std::vector<std::string> names;
  for (const web::HTMLNode* row : web::FindHTML(
           &doc, [](const web::HTMLNode& n) { return n.IsElement("tr") && btTorrentRowID(btAttr(n, "id")); })) {
    const web::HTMLNode* toggle = web::FirstHTML(row, [](const web::HTMLNode& n) {
      return n.IsElement("a") && strings::Contains(btAttr(n, "onclick"), "gtoggle");
    });
    if (toggle == nullptr) continue;
    std::string label = strings::ToLower(web::HTMLText(toggle));
    bool disc = false;
    for (const char* d : {"bd25", "bd50", "bd66", "bd100", "dvd5", "dvd9", "m2ts"})
      disc = disc || strings::Contains(label, d);
    // Row "torrent123" belongs to the element "files_123". It is looked up in the whole document,
    // not just inside the row.
    std::string filesID = "files_" + btAttr(*row, "id").substr(7);
    const web::HTMLNode* files = web::FirstHTML(&doc, [&](const web::HTMLNode& n) {
      return n.kind == web::HTMLNode::Kind::kElement && btAttr(n, "id") == filesID;
    });
    if (files == nullptr) continue;
    // Discs and season packs are named by their folder, since a single file name wouldn't stand
    // for the release. "/Some.Show.S01/" gives "Some.Show.S01".
    if (disc || seasonPack) {
      const web::HTMLNode* path = web::FirstHTML(
          files, [](const web::HTMLNode& n) { return n.IsElement("div") && hasBTClass(n, "filelist_path"); });
      std::string p(strings::Trim(strings::TrimSpace(web::HTMLText(path)), "/"));
      if (!p.empty()) names.push_back(p);
      continue;
    }
    const web::HTMLNode* table = web::FirstHTML(
        files, [](const web::HTMLNode& n) { return n.IsElement("table") && hasBTClass(n, "filelist_table"); });
    // Takes the first cell of the first row that has text there, skipping header rows, so a
    // release adds one name however many files it lists.
    for (const web::HTMLNode* tr : web::FindHTML(table, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
      if (hasBTClass(*tr, "colhead_dark")) continue;
      const web::HTMLNode* td = web::FirstHTML(tr, [](const web::HTMLNode& n) { return n.IsElement("td"); });
      std::string name(strings::TrimSpace(web::HTMLText(td)));
      if (!name.empty()) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

Result<SearchResult> SearchBT(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string base = siteBaseURL("BT", env.cfg);
  auto cookies = siteCookies(ctx, env, "BT", base);
  if (!cookies) return skipSearch("missing valid BT cookies");
  // Anime may go on without an IMDb id because a title can serve as the search term.
  if (resolveBTIMDbIDText(m).empty() && !m.Anime) return skipSearch("missing IMDb ID for BT dupe search");
  std::string term = resolveBTSearchTerm(m);
  if (term.empty()) return skipSearch("missing search term for BT dupe search");
  if (!env.http) return skipSearch("BT search request failed");
  auto reply = commonhttp::GetText(ctx, *env.http, base + "/torrents.php", {{"searchstr", {term}}}, {}, *cookies);
  if (!reply || reply->status < 200 || reply->status > 299) return skipSearch("BT search request failed");
  // A login page can arrive with a success status, so the final address is checked as well.
  if (strings::Contains(strings::ToLower(reply->finalURL), "login")) return skipSearch("BT authentication required");
  auto doc = web::ParseHTML(reply->body);
  if (!doc) return skipSearch("BT search html parse failed");
  const web::HTMLNode* table = web::FirstHTML(doc.get(), [](const web::HTMLNode& n) {
    return n.kind == web::HTMLNode::Kind::kElement && btAttr(n, "id") == "torrent_table";
  });
  std::set<std::string> links;
  if (table != nullptr) findBTGroupLinks(*table, links);
  // The search worked and found nothing, which is an empty result and not a skip.
  if (links.empty()) return SearchResult{};

  std::mutex mu;
  std::vector<std::string> names;
  {
    // The list and its mutex are declared outside this block, so they outlive the pool and its
    // tasks.
    WorkerPool pool(kBTGroupFetches);
    for (const std::string& link : links) {
      if (ctx.Done()) break;
      // The link is copied, and the rest is captured by reference, which holds because the wait
      // below comes before those locals go away.
      pool.Submit([&, link] {
        // Checked again at the start of the task, so that work already queued ends quickly after a
        // cancel. Names collected by then are still returned.
        if (ctx.Done()) return;
        auto page = commonhttp::GetText(ctx, *env.http, base + "/" + link, {}, {}, *cookies);
        if (!page) {
          if (env.logger) env.logger->Debugf("BT group link request failed for %s: %v", link, page.error());
          return;
        }
        if (page->status < 200 || page->status > 299) {
          if (env.logger) {
            env.logger->Debugf("BT group link request returned non-success status %d for %s", page->status, link);
          }
          return;
        }
        auto group = web::ParseHTML(page->body);
        if (!group) return;
        auto mine = processBTGroupPage(*group, m.TVPack);
        if (mine.empty()) return;
        // Loading and parsing happen before the lock is taken, so workers only wait for each other
        // while appending.
        std::lock_guard<std::mutex> lock(mu);
        names.insert(names.end(), mine.begin(), mine.end());
      });
    }
    // The names may be read only after this. Their order depends on which page finished first.
    pool.Wait();
  }
  return SearchResult{stringsToDupeEntries(names), {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchBT); }

}  // namespace pomex::trackers::impl::bt
