#include "trackers/impl/asc/dupe.h"

#include <mutex>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "endpoints/endpoints.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/asc/adapter.h"
#include "trackers/impl/asc/cookies.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/url.h"

namespace pomex::trackers::impl::asc {

using dupechecking::fnSiteHandler;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::siteCookies;
using dupechecking::siteEnvFromDeps;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;
namespace commonhttp = trackers::impl::commonhttp;

namespace {

constexpr std::string_view kASCDisc[] = {"BD25", "BD50", "BD66", "BD100", "DVD5", "DVD9"};
constexpr std::string_view kASCVideo[] = {"MPEG-4", "AV1",    "AVC",  "H264", "H265", "HEVC",
                                          "MPEG-1", "MPEG-2", "VC-1", "VP6",  "VP9"};
constexpr std::string_view kASCAudio[] = {"DTS", "AC3", "DDP", "E-AC-3", "TRUEHD", "ATMOS", "LPCM", "AAC", "FLAC"};
constexpr std::string_view kASCResolution[] = {"4K", "2160P", "1080P", "720P", "480P"};

template <size_t N>
bool ascContainsAny(std::string_view text, const std::string_view (&list)[N]) {
  for (auto m : list) {
    if (strings::Contains(text, m)) return true;
  }
  return false;
}

std::string ascPad2(int64_t n) { return n <= 9 ? Sprintf("0%d", n) : Sprintf("%d", n); }

std::string ascDiscName(std::string_view title, const std::vector<std::string>& badges) {
  std::string year = "N/A", res = "N/A", disc = "N/A", video = "N/A", audio = "N/A";
  for (const std::string& badge : badges) {
    std::string b = strings::ToUpper(badge);
    bool digits = b.size() == 4 && b.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
      year = b;
    } else if (std::find(std::begin(kASCResolution), std::end(kASCResolution), b) != std::end(kASCResolution)) {
      res = b == "4K" ? "2160p" : b;
    } else if (ascContainsAny(b, kASCVideo)) {
      video = badge;
    } else if (ascContainsAny(b, kASCAudio)) {
      audio = badge;
    } else if (ascContainsAny(b, kASCDisc)) {
      disc = badge;
    }
  }
  return std::string(strings::TrimSpace(
      Sprintf("%s %s %s %s %s %s", title, year, res, disc, strings::ToUpper(video), strings::ToUpper(audio))));
}

}  // namespace

std::string resolveASCIMDb(const api::PreparedMetadata& m) {
  if (m.ExternalMetadata.IMDB) {
    std::string t(strings::TrimSpace(m.ExternalMetadata.IMDB->IMDbIDText));
    if (!t.empty()) return t;
  }
  return m.ExternalIDs.IMDBID > 0 ? siteIMDbText(m.ExternalIDs.IMDBID) : "";
}

std::string resolveASCTitle(const api::PreparedMetadata& m) {
  for (std::string_view s :
       {std::string_view(m.Release.Title), std::string_view(m.ReleaseName), std::string_view(m.SourcePath)}) {
    if (!strings::TrimSpace(s).empty()) return std::string(strings::TrimSpace(s));
  }
  return "";
}

std::string resolveASCSeasonEpisode(const api::PreparedMetadata& m) {
  if (m.EpisodeInt > 0) return "S" + ascPad2(m.SeasonInt) + "E" + ascPad2(m.EpisodeInt);
  if (m.SeasonInt > 0) return "S" + ascPad2(m.SeasonInt);
  return "";
}

std::string buildASCSearchURL(std::string_view base, const api::PreparedMetadata& m) {
  std::string b(base);
  if (m.Anime) return b + "/torrents-search.php?search=" + web::QueryEscape(resolveASCTitle(m));
  bool tv = strings::EqualFold(m.ExternalIDs.Category, "TV") || m.TVPack || m.SeasonInt > 0 || m.EpisodeInt > 0;
  if (tv) {
    return b + "/busca-series.php?search=" + web::QueryEscape(resolveASCSeasonEpisode(m)) +
           "&imdb=" + web::QueryEscape(resolveASCIMDb(m));
  }
  return b + "/busca-filmes.php?search=&imdb=" + web::QueryEscape(resolveASCIMDb(m));
}

std::string parseASCTorrentID(std::string_view link) {
  if (auto u = web::ParseURL(link)) {
    for (const auto& [k, v] : u->Query()) {
      if (k == "id") {
        if (!strings::TrimSpace(v).empty()) return std::string(strings::TrimSpace(v));
        break;
      }
    }
  }
  auto pieces = strings::Split(link, "id=");
  if (pieces.size() < 2) return "";
  std::string last = pieces.back();
  return std::string(strings::TrimSpace(last.substr(0, last.find('&'))));
}

std::string absolutizeASCLink(std::string_view base, std::string_view link) {
  if (strings::HasPrefix(link, "http://") || strings::HasPrefix(link, "https://")) return std::string(link);
  if (strings::HasPrefix(link, "/")) link.remove_prefix(1);
  return std::string(base) + "/" + std::string(link);
}

void walkASCNodes(const web::HTMLNode& root, std::string_view base, std::string_view title,
                  std::vector<api::DupeEntry>& entries, std::vector<ascDetailTask>& tasks) {
  std::set<std::string> seen;
  auto items = web::FindHTML(&root, [](const web::HTMLNode& n) {
    return n.IsElement("li") && commonhttp::HasClass(&n, "list-group-item") && commonhttp::HasClass(&n, "dark-gray");
  });
  const web::HTMLNode* outer = nullptr;
  for (const web::HTMLNode* item : items) {
    // Results are not nested: the walk does not look inside an item for further items.
    bool nested = false;
    for (const web::HTMLNode* p = item->parent; p != nullptr && outer != nullptr; p = p->parent)
      nested = nested || p == outer;
    if (nested) continue;
    outer = item;
    std::string link, size;
    std::vector<std::string> badges;
    for (const web::HTMLNode* n : web::FindHTML(item, [](const web::HTMLNode&) { return true; })) {
      if (n->IsElement("a") && strings::Contains(commonhttp::AttrText(n, "href"), "torrents-details.php?id=")) {
        link = commonhttp::AttrText(n, "href");
      } else if (n->IsElement("span") && commonhttp::HasClass(n, "badge-info")) {
        std::string up = strings::ToUpper(web::HTMLText(n));
        if (strings::Contains(up, "GB") || strings::Contains(up, "MB")) size = strings::TrimSpace(web::HTMLText(n));
      } else if (n->IsElement("span") && commonhttp::HasClass(n, "badge")) {
        badges.emplace_back(strings::TrimSpace(web::HTMLText(n)));
      }
    }
    if (link.empty()) continue;
    std::string id = parseASCTorrentID(link);
    if (id.empty() || !seen.insert(id).second) continue;
    std::string abs = absolutizeASCLink(base, link);
    bool disc = false;
    for (const auto& b : badges) disc = disc || ascContainsAny(strings::ToUpper(b), kASCDisc);
    if (disc) {
      api::DupeEntry e;
      e.Name = ascDiscName(title, badges);
      e.ID = id;
      e.Link = abs;
      e.SizeText = size;
      entries.push_back(std::move(e));
    } else {
      tasks.push_back({id, abs, size});
    }
  }
}

std::string getASCFilenameFromFiles(const web::HTMLNode& page) {
  for (const web::HTMLNode* li : web::FindHTML(&page, [](const web::HTMLNode& n) {
         return n.IsElement("li") && commonhttp::HasClass(&n, "list-group-item");
       })) {
    for (const web::HTMLNode& c : li->children) {
      std::string t(strings::TrimSpace(c.kind == web::HTMLNode::Kind::kText ? c.text : web::HTMLText(&c)));
      if ((c.kind == web::HTMLNode::Kind::kText || c.kind == web::HTMLNode::Kind::kElement) && !t.empty()) return t;
    }
  }
  return "";
}

Result<SearchResult> SearchASC(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  if (!env.http) return skipSearch("ASC handler misconfigured: no HTTP client");
  if (!m.Anime && resolveASCIMDb(m).empty()) return skipSearch("missing IMDb ID for ASC dupe search");
  // The search pages live at the site's own address, whatever the `url` setting says.
  const std::string base = endpoints::Base(kSiteEndpoint);
  auto cookies = siteCookies(ctx, env, "ASC", base);
  if (!cookies || cookies->empty()) return skipSearch("missing valid ASC cookies");
  auto reply = commonhttp::GetHTML(ctx, *env.http, buildASCSearchURL(base, m), {}, *cookies);
  if (!reply) return skipSearch("ASC request failed");
  if (reply->status < 200 || reply->status > 299) return skipSearch("ASC search returned non-success status");
  if (!reply->doc) return skipSearch("ASC response parse failed");

  SearchResult out;
  std::vector<ascDetailTask> tasks;
  walkASCNodes(*reply->doc, base, resolveASCTitle(m), out.entries, tasks);
  std::mutex mu;
  {
    WorkerPool pool(kASCDetailFetches);
    for (const ascDetailTask& task : tasks) {
      if (ctx.Done()) break;
      pool.Submit([&, task] {
        // A cancelled search starts no further file-list fetches.
        if (ctx.Done()) return;
        std::string name;
        auto page = commonhttp::GetHTML(ctx, *env.http, base + "/torrents-arquivos.php?id=" + task.ID, {}, *cookies);
        if (!page) {
          if (env.logger) env.logger->Debugf("ASC filename request failed for ID %s: %v", task.ID, page.error());
        } else if (page->status < 200 || page->status > 299) {
          if (env.logger) {
            env.logger->Debugf("ASC filename request returned non-success status %d for ID %s", page->status, task.ID);
          }
        } else if (!page->doc) {
          if (env.logger) {
            env.logger->Debugf("ASC filename parse failed for ID %s: %v", task.ID, errors::New("no HTML document"));
          }
        } else {
          name = getASCFilenameFromFiles(*page->doc);
          if (name.empty() && env.logger) env.logger->Debugf("ASC filename not found in response for ID %s", task.ID);
        }
        api::DupeEntry e;
        e.Name = name.empty() ? "N/A" : name;
        e.ID = task.ID;
        e.Link = task.Link;
        e.SizeText = task.Size;
        std::lock_guard<std::mutex> lock(mu);
        out.entries.push_back(std::move(e));
      });
    }
    pool.Wait();
  }
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) {
  siteSearchEnv env = siteEnvFromDeps(deps);
  env.cookies = [db = deps.cfg.MainSettings.DBPath](const Context& ctx, const std::string&, const std::string&) {
    return LoadCookies(ctx, db);
  };
  return std::make_shared<fnSiteHandler>(
      [env](const Context& ctx, const api::PreparedMetadata& m, const std::string&) { return SearchASC(ctx, env, m); });
}

}  // namespace pomex::trackers::impl::asc
