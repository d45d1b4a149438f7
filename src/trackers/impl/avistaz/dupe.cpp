/*
 * Finds releases already on an AvistaZ-family site by reading its web pages with the stored
 * cookies. NewDupeSearch wraps SearchAZFamily as a handler. That function settles the base address
 * and cookies, asks the site's JSON search for the media code, then walks the HTML torrent list
 * for that code page by page. The small functions before it turn metadata into the site's wording,
 * or turn rows and links into entries. Problems before the list is reached skip the search with a
 * reason, while a failing list page is an error and drops the entries collected so far.
 */
#include "trackers/impl/avistaz/dupe.h"

#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/impl/avistaz/site.h"
#include "trackers/impl/avistaz/values.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::trackers::impl::avistaz {

using dupechecking::fnSiteHandler;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::siteEnvFromDeps;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

// The default address of the family site, or an empty string when the site table has no row for
// it. SearchAZFamily then relies on a configured URL or skips.
std::string azDupeSite(std::string_view tracker) {
  const auto* row = trackers::impl::commonhttp::Site(familySiteFor(tracker).name);
  return row ? std::string(row->defaultBase) : "";
}

// Takes the first of release title, TMDB title and file name that is not blank. The views point
// into m, so the result is copied before returning.
std::string lookupAZDupeTitle(const api::PreparedMetadata& m) {
  for (std::string_view s : {std::string_view(m.Release.Title),
                             m.ExternalMetadata.TMDB ? std::string_view(m.ExternalMetadata.TMDB->Title) : "",
                             std::string_view(m.Filename)}) {
    auto t = strings::TrimSpace(s);
    if (!t.empty()) return std::string(t);
  }
  return "";
}

// Gives the value for the list's quality parameter. 720p and 1080p pass in their original
// spelling, 2160p becomes "UHD", and everything else, for example 576p or nothing detected,
// becomes "all" so that the list is not narrowed.
std::string azDupeResolution(const api::PreparedMetadata& m) {
  std::string r(strings::TrimSpace(m.Release.Resolution));
  if (r.empty()) r = detectResolution(m.ReleaseName);
  std::string l = strings::ToLower(r);
  if (l == "720p" || l == "1080p") return r;
  if (l == "2160p") return "UHD";
  return "all";
}

// Gives the badge text to filter rows by. The type decides first, and the disc type is looked at
// only when the type is neither in the table nor a remux. An empty result means no filter.
std::string azDupeRipType(const api::PreparedMetadata& m) {
  std::string t = strings::ToLower(strings::TrimSpace(m.Type));
  static const std::map<std::string, std::string> plain = {
      {"hdtv", "HDTV"},   {"sdtv", "SDTV"},    {"dvdrip", "DVDRip"}, {"encode", "BluRay"}, {"webrip", "WEBRip"},
      {"hdrip", "HDRip"}, {"webdl", "WEB-DL"}, {"bdrip", "BDRip"},   {"brrip", "BRRip"}};
  if (auto it = plain.find(t); it != plain.end()) return it->second;
  if (t == "remux") {
    return strings::Contains(strings::ToLower(strings::TrimSpace(m.Source)), "dvd") ? "DVD Remux" : "BluRay REMUX";
  }
  std::string d(strings::TrimSpace(m.DiscType));
  if (strings::EqualFold(d, "BDMV")) return "BluRay Raw";
  if (strings::EqualFold(d, "DVD")) return "DVD";
  return "";
}

Result<std::vector<std::pair<std::string, std::string>>> parseAZMediaLookup(std::string_view body) {
  // With these arguments the parser does not throw; broken input comes back as a discarded value.
  auto doc = json::Value::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(Errorf("not a JSON object"));
  std::vector<std::pair<std::string, std::string>> out;
  auto it = doc.find("data");
  // No data, or null, means nothing was found. Data of another type is an error, so a changed
  // reply is not mistaken for missing media.
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_array()) return std::unexpected(Errorf("data is not an array"));
  for (const auto& o : *it) {
    if (!o.is_object()) return std::unexpected(Errorf("data element is not an object"));
    out.emplace_back(commonhttp::StringFromAny(commonhttp::MemberOf(o, "id")),
                     commonhttp::StringFromAny(commonhttp::MemberOf(o, "imdb")));
  }
  return out;
}

// Prefers the entry with the wanted IMDb id and otherwise takes the first one. With ("7", "tt1")
// and ("9", "TT2"), "tt2" gives "9" because case is ignored, and "tt3" or no id gives "7".
std::string pickAZMediaCode(const std::vector<std::pair<std::string, std::string>>& items, std::string_view imdb) {
  if (!imdb.empty()) {
    for (const auto& [id, im] : items) {
      if (strings::EqualFold(im, imdb)) return id;
    }
  }
  return items.empty() ? "" : items.front().first;
}

std::string absoluteAZURL(std::string_view base, std::string_view ref) {
  std::string r(strings::TrimSpace(ref));
  if (strings::HasPrefix(r, "http://") || strings::HasPrefix(r, "https://")) return r;
  // Trims the slashes on both sides of the join so that exactly one remains between base and path.
  return std::string(strings::TrimRight(base, "/")) + "/" + std::string(strings::TrimLeft(r, "/"));
}

// Takes the last path segment if it is a whole number: "/torrent/456/" gives "456", while
// "/torrent/456-name" gives an empty string. One leading sign is accepted and kept.
std::string extractAZTorrentID(std::string_view url) {
  std::string u(strings::TrimSpace(url));
  if (u.empty()) return "";
  auto parts = strings::Split(strings::Trim(u, "/"), "/");
  const std::string& last = parts.back();
  std::string_view digits = last;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return "";
  return last;
}

bool containsFlag(const std::vector<std::string>& flags, std::string_view wanted) {
  for (const auto& f : flags) {
    if (strings::EqualFold(strings::TrimSpace(f), strings::TrimSpace(wanted))) return true;
  }
  return false;
}

// Visits all nodes of the row in one pass. Badge texts become flags, and the title link gives
// name, link and id. A row without such a link keeps an empty name, by which the caller recognises
// it.
api::DupeEntry parseAZDupeRow(const web::HTMLNode& row, std::string_view base) {
  api::DupeEntry e;
  for (const web::HTMLNode* n : web::FindHTML(&row, [](const web::HTMLNode&) { return true; })) {
    std::string cls = commonhttp::AttrText(n, "class");
    if (n->IsElement("span") && strings::Contains(cls, "badge-extra")) {
      std::string t(strings::TrimSpace(web::HTMLText(n)));
      if (!t.empty()) e.Flags.push_back(t);
    } else if (n->IsElement("a") && strings::Contains(cls, "torrent-filename")) {
      e.Name = strings::TrimSpace(web::HTMLText(n));
      std::string href = commonhttp::AttrText(n, "href");
      if (!href.empty()) {
        e.Link = absoluteAZURL(base, href);
        if (auto id = extractAZTorrentID(e.Link); !id.empty()) e.ID = id;
      }
    }
  }
  return e;
}

std::vector<api::DupeEntry> parseAZTorrentPage(const web::HTMLNode& doc, std::string_view base,
                                               std::string_view ripType) {
  std::vector<api::DupeEntry> out;
  for (const web::HTMLNode* row : web::FindHTML(&doc, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    auto e = parseAZDupeRow(*row, base);
    if (e.Name.empty()) continue;
    // The whole badge must equal the rip type, ignoring case, so "BluRay" does not let a row
    // marked only "BluRay REMUX" through.
    if (!ripType.empty() && !containsFlag(e.Flags, ripType)) continue;
    out.push_back(std::move(e));
  }
  return out;
}

// Returns an empty string on the last page, which ends the loop in SearchAZFamily.
std::string nextAZPage(const web::HTMLNode& doc, std::string_view base) {
  const web::HTMLNode* a = web::FirstHTML(&doc, [](const web::HTMLNode& n) {
    return n.IsElement("a") && strings::EqualFold(commonhttp::AttrText(&n, "rel"), "next");
  });
  return a ? absoluteAZURL(base, commonhttp::AttrText(a, "href")) : "";
}

namespace {

Result<std::string> azLookupMediaCode(const Context& ctx, const siteSearchEnv& env, const std::string& base,
                                      const std::vector<web::Cookie>& cookies, const api::PreparedMetadata& m) {
  std::string title = lookupAZDupeTitle(m);
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  std::string mediaType =
      strings::EqualFold(m.ExternalIDs.Category, "TV") || strings::EqualFold(m.DarodIrarCategory, "TV") ? "2" : "1";
  auto lookup = [&](const std::string& term) -> Result<std::vector<std::pair<std::string, std::string>>> {
    // A blank term costs no request and counts as nothing found, so the lookup goes on to the
    // title.
    if (strings::TrimSpace(term).empty()) return std::vector<std::pair<std::string, std::string>>{};
    std::string url = Sprintf("%s/ajax/movies/%s?term=%s", base, mediaType, web::QueryEscape(term));
    auto reply = commonhttp::GetText(ctx, *env.http, url, {}, {{"X-Requested-With", "XMLHttpRequest"}}, cookies);
    if (!reply) return std::unexpected(Errorf("dupechecking: fetch %s media lookup: %w", base, reply.error()));
    if (reply->status < 200 || reply->status > 299) return std::unexpected(Errorf("status %d", reply->status));
    auto items = parseAZMediaLookup(reply->body);
    if (!items) return std::unexpected(Errorf("dupechecking: decode %s media lookup: %w", base, items.error()));
    return items;
  };
  auto items = lookup(imdb);
  if (!items) return std::unexpected(items.error());
  // The title is tried only when the IMDb search worked and found nothing. A failed search ends
  // the lookup.
  if (items->empty()) {
    items = lookup(title);
    if (!items) return std::unexpected(items.error());
  }
  return pickAZMediaCode(*items, imdb);
}

}  // namespace

Result<SearchResult> SearchAZFamily(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m,
                                    std::string_view tracker) {
  std::string name = strings::ToUpper(strings::TrimSpace(tracker));
  if (!env.http) return skipSearch("AZ-family handler misconfigured: no HTTP client");
  std::string base = azDupeSite(tracker);
  // A configured URL wins over the default. Its trailing slashes go, because paths starting with a
  // slash are appended below.
  if (auto [tc, found] = trackerCfg(tracker, env.cfg); found && !strings::TrimSpace(tc.URL).empty()) {
    base = strings::TrimRight(strings::TrimSpace(tc.URL), "/");
  }
  // The host is needed twice: to pick the cookies, and to decide for each page whether they may be
  // sent.
  auto bu = web::ParseURL(base);
  if (!bu || bu->host.empty() || !env.cookies) return skipSearch(Sprintf("missing valid %s cookies", name));
  auto cookies = env.cookies(ctx, name, bu->host);
  if (!cookies || cookies->empty()) return skipSearch(Sprintf("missing valid %s cookies", name));
  auto code = azLookupMediaCode(ctx, env, base, *cookies, m);
  if (!code) return skipSearch(name + " request failed");
  if (code->empty()) return skipSearch(name + " media missing from tracker database");

  std::string ripType = azDupeRipType(m);
  std::string url = base + "/movies/torrents/" + *code + "?quality=" + web::QueryEscape(azDupeResolution(m));
  std::set<std::string> seen;
  SearchResult out;
  // The page limit, the set of visited addresses and the empty next link each end the loop, so
  // links that lead in a circle cannot keep it running.
  for (int page = 0; page < kMaxAZFamilyPages; ++page) {
    if (strings::TrimSpace(url).empty() || seen.contains(url)) break;
    seen.insert(url);
    if (auto err = ctx.Err(); err) return std::unexpected(Errorf("dupechecking: fetch %s torrent list: %w", base, err));
    // Cookies go only to the site's own host.
    auto pu = web::ParseURL(url);
    // An address that does not parse counts as foreign and gets the empty cookie list.
    bool sameHost = pu && strings::EqualFold(pu->host, bu->host);
    auto reply = commonhttp::GetHTML(ctx, *env.http, url, {}, sameHost ? *cookies : std::vector<web::Cookie>{});
    if (!reply) return std::unexpected(Errorf("dupechecking: fetch %s torrent list: %w", base, reply.error()));
    if (!reply->doc) return std::unexpected(Errorf("dupechecking: parse %s search response: %s", base, "no document"));
    for (auto& e : parseAZTorrentPage(*reply->doc, base, ripType)) out.entries.push_back(std::move(e));
    url = nextAZPage(*reply->doc, base);
  }
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) {
  siteSearchEnv env = siteEnvFromDeps(deps);
  // The handler keeps its own copy of env because it runs after this function has returned.
  return std::make_shared<fnSiteHandler>(
      [env](const Context& ctx, const api::PreparedMetadata& m, const std::string& tracker) {
        return SearchAZFamily(ctx, env, m, tracker);
      });
}

}  // namespace pomex::trackers::impl::avistaz
