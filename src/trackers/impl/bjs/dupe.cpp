/*
 * Fetches the torrent list for the release's IMDb id and turns its table rows into dupe entries.
 * SearchBJS makes the request and hands the main column to extractBJSResults, which walks the rows
 * with one shared bjsRowContext: updateBJSContext writes to it, shouldProcessBJSRow reads it, and
 * bjsEntryFromRow builds the entry. A torrent row is judged by what earlier rows left in the
 * context, so rows have to be visited in page order. A search that can't be carried out ends in
 * skipSearch with a reason.
 */
#include "trackers/impl/bjs/dupe.h"

#include <charconv>

#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::bjs {

using dupechecking::addSize;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::newSiteHandler;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteCookies;
using dupechecking::siteIMDbText;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;

namespace {

std::optional<int64_t> bjsInt(std::string_view s) {
  s = strings::TrimSpace(s);
  int64_t v = 0;
  // The number has to fill the whole text: "05" gives 5, while "5a" stops early and gives nothing,
  // as do an empty text and a value too large for int64_t.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

bool updateBJSContext(const web::HTMLNode& row, bjsRowContext& ctx) {
  static const Regexp season = Regexp::MustCompile(R"((?i)temporada\s+(\d+))");
  static const Regexp resolution = Regexp::MustCompile(R"((?i)(\d{3,4}p|\d{3,4}i))");
  static const Regexp episode = Regexp::MustCompile(R"((?i)S(\d+)E(\d+))");
  for (const std::string& tok : strings::Fields(commonhttp::AttrText(&row, "class"))) {
    if (tok == "season_header") {
      // Without a number in the header the earlier season stays in place, but the row still counts
      // as a header.
      if (auto m = season.FindStringSubmatch(web::HTMLText(&row)); !m.empty()) ctx.season = m[1];
      return true;
    }
    if (tok == "resolution_header") {
      if (auto m = resolution.FindStringSubmatch(web::HTMLText(&row)); !m.empty())
        ctx.resolution = strings::ToLower(m[1]);
      return true;
    }
  }
  // A group row is known by a cell with a rowspan holding a "torrents.php?id=" link; a torrent
  // row's link says "torrentid=" and doesn't match.
  const web::HTMLNode* cell = web::FirstHTML(
      &row, [](const web::HTMLNode& n) { return n.IsElement("td") && !commonhttp::AttrText(&n, "rowspan").empty(); });
  const web::HTMLNode* a = web::FirstHTML(cell, [](const web::HTMLNode& n) {
    return n.IsElement("a") && strings::Contains(commonhttp::AttrText(&n, "href"), "torrents.php?id=");
  });
  if (cell != nullptr && a != nullptr) {
    std::string text(strings::TrimSpace(web::HTMLText(a)));
    // "Temporada" in the title marks a pack; "S01E05" ends the pack and stores "05". A title with
    // neither changes nothing, so the former episode carries on.
    if (strings::Contains(strings::ToLower(text), "temporada")) {
      ctx.seasonPack = true;
      ctx.episode.clear();
    } else if (auto m = episode.FindStringSubmatch(text); !m.empty()) {
      ctx.seasonPack = false;
      ctx.episode = m[2];
    }
  }
  // False even when a group row was just read: the caller then tests the same row for a torrent
  // id, with the context already updated.
  return false;
}

bool shouldProcessBJSRow(const bjsRowContext& ctx, const api::PreparedMetadata& m) {
  std::string cat;
  for (std::string_view c : {std::string_view(m.ExternalIDs.Category), std::string_view(m.DarodIrarCategory),
                             std::string_view(m.Release.Category)}) {
    if (!strings::TrimSpace(c).empty()) {
      cat = strings::ToUpper(strings::TrimSpace(c));
      break;
    }
  }
  if (cat == "TV") {
    // Compared as numbers, so "01" on the page equals season 1. With no positive season on the
    // release, or no readable one in the context, no TV row is kept.
    auto s = bjsInt(ctx.season);
    if (m.SeasonInt <= 0 || !s || *s != m.SeasonInt) return false;
    if (m.TVPack) return ctx.seasonPack;
    // A pack of the same season already holds the single episode, so it collides too.
    if (ctx.seasonPack) return true;
    auto e = bjsInt(ctx.episode);
    return e && *e == m.EpisodeInt;
  }
  if (cat == "MOVIE") {
    std::string res = strings::ToLower(strings::TrimSpace(m.Release.Resolution));
    // A resolution unknown on either side can't rule the torrent out, so the row is kept.
    if (res.empty() || strings::TrimSpace(ctx.resolution).empty()) return true;
    return strings::EqualFold(res, ctx.resolution);
  }
  return true;
}

std::string bjsTorrentIDFromLink(const web::HTMLNode& anchor) {
  static const Regexp href = Regexp::MustCompile(R"((?i)torrentid=(\d+))");
  static const Regexp onclick = Regexp::MustCompile(R"(loadIfNeeded\('(\d+)',\s*'(\d+)')");
  // The href wins; otherwise the first number of the onclick call is the id, so loadIfNeeded('77',
  // '5') gives "77".
  if (auto m = href.FindStringSubmatch(commonhttp::AttrText(&anchor, "href")); !m.empty()) return m[1];
  if (auto m = onclick.FindStringSubmatch(commonhttp::AttrText(&anchor, "onclick")); !m.empty()) return m[1];
  return "";
}

api::DupeEntry bjsEntryFromRow(std::string_view base, const web::HTMLNode& row) {
  api::DupeEntry e;
  std::string root(strings::TrimRight(base, "/"));
  const web::HTMLNode* a = web::FirstHTML(&row, [](const web::HTMLNode& n) {
    return n.IsElement("a") && (strings::Contains(commonhttp::AttrText(&n, "href"), "torrentid=") ||
                                strings::Contains(commonhttp::AttrText(&n, "onclick"), "loadIfNeeded"));
  });
  if (a != nullptr) {
    e.Name = strings::Join(strings::Fields(web::HTMLText(a)), " ");
    e.ID = bjsTorrentIDFromLink(*a);
  }
  if (e.ID.empty()) {
    // With no id from a link, the row's own id serves: "torrent9" loses its seven-letter prefix
    // and gives "9".
    std::string id = commonhttp::AttrText(&row, "id");
    if (id.size() > 6 && strings::HasPrefix(id, "torrent")) id = id.substr(7);
    e.ID = id;
  }
  if (!e.ID.empty()) e.Link = root + "/torrents.php?torrentid=" + e.ID;
  const web::HTMLNode* size = web::FirstHTML(&row, [](const web::HTMLNode& n) {
    return n.IsElement("td") && commonhttp::HasClass(&n, "number_column") && commonhttp::HasClass(&n, "nobr");
  });
  if (size != nullptr) addSize(e, web::HTMLText(size));
  return e;
}

std::vector<api::DupeEntry> extractBJSResults(std::string_view base, const web::HTMLNode& root,
                                              const api::PreparedMetadata& m) {
  std::vector<api::DupeEntry> out;
  bjsRowContext ctx;
  for (const web::HTMLNode* row : web::FindHTML(&root, [](const web::HTMLNode& n) { return n.IsElement("tr"); })) {
    if (updateBJSContext(*row, ctx)) continue;
    std::string id = commonhttp::AttrText(row, "id");
    // Ids such as "torrent_14" share the prefix but aren't torrent rows, so the underscore form is
    // left out.
    if (!strings::HasPrefix(id, "torrent") || strings::HasPrefix(id, "torrent_")) continue;
    if (!shouldProcessBJSRow(ctx, m)) continue;
    auto e = bjsEntryFromRow(base, *row);
    if (!e.ID.empty() || !e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

Result<SearchResult> SearchBJS(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m) {
  std::string imdb = siteIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skipSearch("missing IMDb ID for BJS dupe search");
  std::string base = siteBaseURL("BJS", env.cfg);
  auto cookies = siteCookies(ctx, env, "BJS", base);
  if (!cookies) return skipSearch("missing valid BJS cookies");
  if (!env.http) return skipSearch("BJS search failed");
  auto reply = commonhttp::GetHTML(ctx, *env.http, base + "/torrents.php", {{"searchstr", {imdb}}}, *cookies);
  if (!reply || reply->status < 200 || reply->status > 299) return skipSearch("BJS search failed");
  const web::HTMLNode* root = web::FirstHTML(reply->doc.get(), [](const web::HTMLNode& n) {
    return n.IsElement("div") && commonhttp::HasClass(&n, "main_column");
  });
  // A page without the main column, such as a login form, counts as an empty result with no note.
  if (root == nullptr) return SearchResult{};
  return SearchResult{extractBJSResults(base, *root, m), {}};
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return newSiteHandler(deps, SearchBJS); }

}  // namespace pomex::trackers::impl::bjs
