#include "dupechecking/thr_pts_is_search.h"

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "httpclient/body.h"
#include "web/url.h"

namespace pomex::dupechecking {

std::string parseTHRName(std::string_view onmousemove) {
  static const Regexp re = Regexp::MustCompile(R"(overlibImage\('(.+?)','/images)");
  auto m = re.FindStringSubmatch(strings::TrimSpace(onmousemove));
  return m.empty() ? "" : std::string(strings::TrimSpace(m[1]));
}

std::vector<api::DupeEntry> parseTHRPage(const PageNode& doc, std::string_view base, bool* hasNext) {
  std::vector<api::DupeEntry> out;
  auto links = PageFindAll(&doc, [](const PageNode& n) {
    return PageIsTag(&n, "a") && strings::HasPrefix(PageAttr(&n, "href"), "details.php");
  });
  for (const PageNode* a : links) {
    std::string name = parseTHRName(PageAttr(a, "onmousemove"));
    if (name.empty()) name = strings::TrimSpace(PageText(a));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    e.Link = PageAbsoluteURL(base, PageAttr(a, "href"));
    out.push_back(std::move(e));
  }
  *hasNext = PageFindFirst(&doc, [](const PageNode& n) {
               return PageIsTag(&n, "a") && strings::Contains(strings::ToLower(PageText(&n)), "next");
             }) != nullptr;
  return out;
}

std::vector<api::DupeEntry> parsePTSPage(const PageNode& doc) {
  std::vector<api::DupeEntry> out;
  for (const PageNode* b : PageFindAll(&doc, [](const PageNode& n) { return PageIsTag(&n, "b"); })) {
    std::string name(strings::TrimSpace(PageText(b)));
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = name;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::DupeEntry> parseISPage(const PageNode& doc, std::string_view base) {
  std::vector<api::DupeEntry> out;
  const PageNode* table = PageFindFirst(&doc, [](const PageNode& n) {
    std::string id;
    return PageIsTag(&n, "table") && PageRawAttr(&n, "id", &id) && id == "sortabletable";
  });
  if (table == nullptr) return out;
  for (const PageNode* row : PageFindAll(table, [](const PageNode& n) { return PageIsTag(&n, "tr"); })) {
    const PageNode* a = PageFindFirst(row, [](const PageNode& n) {
      return PageIsTag(&n, "a") && strings::Contains(PageAttr(&n, "href"), "details.php?id=");
    });
    if (a == nullptr) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(PageText(a));
    e.Link = PageAbsoluteURL(base, PageAttr(a, "href"));
    auto cells = PageFindAll(row, [](const PageNode& n) { return PageIsTag(&n, "td"); });
    if (cells.size() > 4) PageAddSize(e, PageText(cells[4]));
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

std::optional<PagePairs> buildISQuery(const api::PreparedMetadata& m, std::string* skip) {
  std::string cat(strings::TrimSpace(m.ExternalIDs.Category));
  if (cat.empty()) cat = strings::TrimSpace(m.DarodIrarCategory);
  if (strings::EqualFold(cat, "MOVIE")) {
    std::string imdb = PageIMDbText(m.ExternalIDs.IMDBID);
    if (imdb.empty()) {
      *skip = "missing IMDb ID for IS movie dupe search";
      return std::nullopt;
    }
    return PagePairs{{"do", "search"}, {"search_type", "t_genre"}, {"keywords", imdb}};
  }
  std::string title(strings::TrimSpace(m.Release.Title));
  if (title.empty()) title = strings::TrimSpace(m.ReleaseName);
  std::string se;
  if (m.SeasonInt > 0 && m.EpisodeInt > 0) {
    se = Sprintf("S%02dE%02d", m.SeasonInt, m.EpisodeInt);
  } else {
    se = strings::TrimSpace(m.SeasonStr + m.EpisodeStr);
  }
  return PagePairs{{"do", "search"}, {"search_type", "t_name"},
                   {"keywords", std::string(strings::TrimSpace(title + " " + se))}};
}

Result<std::vector<web::Cookie>> loginTHRSession(const Context& ctx, const httpclient::Client& http,
                                                  const std::string& base, std::string_view user,
                                                  std::string_view password) {
  auto page = PageGet(ctx, http, base + "/login.php", {}, {});
  if (!page) return std::unexpected(Errorf("fetch login page: %w", page.error()));
  if (page->status < 200 || page->status > 299) return std::unexpected(Errorf("fetch login page: status=%d", page->status));
  std::vector<std::pair<std::string, std::string>> fields;
  auto setField = [&](const std::string& k, const std::string& v) {
    for (auto& f : fields) {
      if (f.first == k) {
        f.second = v;
        return;
      }
    }
    fields.emplace_back(k, v);
  };
  auto doc = ParsePage(page->body);
  for (const PageNode* in : PageFindAll(doc.get(), [](const PageNode& n) { return PageIsTag(&n, "input"); })) {
    std::string name = PageAttr(in, "name");
    if (!name.empty()) setField(name, PageAttr(in, "value"));
  }
  setField("username", std::string(strings::TrimSpace(user)));
  setField("password", std::string(strings::TrimSpace(password)));
  std::sort(fields.begin(), fields.end());
  auto req = httpclient::Request::Post(base + "/takelogin.php", web::EncodeQuery(fields),
                                       "application/x-www-form-urlencoded");
  req.headers.Set("Referer", base + "/login.php");
  req.headers.Set("User-Agent", "pomex");
  req.max_body_bytes = kMaxSearchReplyBytes;
  // A jar of this login's own, so the session never leaks into the shared client.
  auto jar = std::make_shared<web::CookieJar>();
  req.cookie_jar = jar;
  auto resp = http.Do(ctx, req);
  if (!resp) return std::unexpected(Errorf("dupechecking: submit THR login: %w", resp.error()));
  if (resp->status < 200 || resp->status > 399) return std::unexpected(Errorf("status %d", resp->status));
  auto u = web::ParseURL(resp->url);
  std::vector<web::Cookie> cookies;
  (void)u;
  cookies = jar->All();
  if (cookies.empty()) return std::unexpected(Errorf("no cookies returned"));
  return cookies;
}

namespace {
bool thrOK(const Result<PageReply>& r) { return r && r->status >= 200 && r->status <= 299; }
}  // namespace

Result<PageSearchResult> SearchTHR(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m) {
  auto skip = [](std::string_view r) { return PageSearchResult{{}, PageSkip(r)}; };
  std::string imdb = PageIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skip("missing IMDb ID for THR dupe search");
  auto tc = PageTrackerCfg(env.cfg, "THR");
  if (!tc || strings::TrimSpace(tc->Username).empty() || strings::TrimSpace(tc->Password).empty()) {
    return skip("missing THR username/password");
  }
  if (!env.http) return skip("THR login failed");
  std::string base = PageSiteBase(env.cfg, "THR");
  auto cookies = loginTHRSession(ctx, *env.http, base, tc->Username, tc->Password);
  if (!cookies) return skip("THR login failed");
  PageSearchResult out;
  for (int page = 0; page < kMaxTHRPages; ++page) {
    PagePairs q{{"search", imdb}, {"blah", "2"}, {"incldead", "1"}};
    if (page > 0) q.emplace_back("page", std::to_string(page));
    auto reply = PageGet(ctx, *env.http, base + "/browse.php", q, *cookies);
    if (!thrOK(reply)) return skip("THR search failed");
    bool hasNext = false;
    auto doc = ParsePage(reply->body);
    auto entries = doc ? parseTHRPage(*doc, base, &hasNext) : std::vector<api::DupeEntry>{};
    bool added = !entries.empty();
    for (auto& e : entries) out.entries.push_back(std::move(e));
    if (!hasNext || !added) break;
  }
  return out;
}

Result<PageSearchResult> SearchPTS(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m) {
  auto skip = [](std::string_view r) { return PageSearchResult{{}, PageSkip(r)}; };
  std::string imdb = PageIMDbText(m.ExternalIDs.IMDBID);
  if (imdb.empty()) return skip("missing IMDb ID for PTS dupe search");
  std::string base = PageSiteBase(env.cfg, "PTS");
  auto cookies = PageSiteCookies(ctx, env, "PTS", base);
  if (!cookies) return skip("missing valid PTS cookies");
  if (!env.http) return skip("PTS search failed");
  auto reply = PageGet(ctx, *env.http, base + "/torrents.php",
                       {{"incldead", "1"}, {"search", imdb}, {"search_area", "4"}}, *cookies);
  if (!thrOK(reply)) return skip("PTS search failed");
  auto doc = ParsePage(reply->body);
  return PageSearchResult{doc ? parsePTSPage(*doc) : std::vector<api::DupeEntry>{}, {}};
}

Result<PageSearchResult> SearchIS(const Context& ctx, const PageSiteEnv& env, const api::PreparedMetadata& m) {
  auto skip = [](std::string_view r) { return PageSearchResult{{}, PageSkip(r)}; };
  std::string base = PageSiteBase(env.cfg, "IS");
  auto cookies = PageSiteCookies(ctx, env, "IS", base);
  if (!cookies) return skip("missing valid IS cookies");
  std::string reason;
  auto q = buildISQuery(m, &reason);
  if (!q) return skip(reason);
  if (!env.http) return skip("IS search failed");
  auto reply = PageGet(ctx, *env.http, base + "/browse.php", *q, *cookies);
  if (!thrOK(reply)) return skip("IS search failed");
  auto doc = ParsePage(reply->body);
  return PageSearchResult{doc ? parseISPage(*doc, base) : std::vector<api::DupeEntry>{}, {}};
}

}  // namespace pomex::dupechecking
