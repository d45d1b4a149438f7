#include <filesystem>
#include <mutex>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "endpoints/endpoints.h"
#include "httpclient/body.h"
#include "httpclient/client.h"
#include "metadata/btn_claims.h"
#include "metadata/claims.h"
#include "metadata/service.h"
#include "metadata/trackerdata_step.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/totp.h"
#include "web/cookiejar.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

std::mutex& btnSiteMu() {
  static std::mutex mu;
  return mu;
}
btnClaimsSite& btnSiteValue() {
  static btnClaimsSite site{endpoints::Base("btn_site"), endpoints::Base("btn_backup_site")};
  return site;
}

std::string btnHost(std::string_view url) {
  auto u = web::ParseURL(url);
  if (!u) return "";
  std::string host = u->host;
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
    host = host.substr(0, colon);
  return strings::ToLower(host);
}

// The main address when the text names the main host (or www. of it) with no path.
std::string sanitizeBTNWebBaseURL(std::string_view text, const btnClaimsSite& site) {
  std::string t(strings::TrimSpace(text));
  if (t.empty()) return "";
  if (t.find("://") == std::string::npos) t = "https://" + t;
  auto u = web::ParseURL(t);
  if (!u || u->host.empty()) return "";
  std::string host = btnHost(t), mainHost = btnHost(site.mainURL);
  if (host != mainHost && host != "www." + mainHost) return "";
  if (std::string_view p = strings::TrimSpace(u->path); !p.empty() && p != "/") return "";
  return u->scheme + "://" + mainHost + [&] {
    auto m = web::ParseURL(site.mainURL);
    auto colon = m ? m->host.rfind(':') : std::string::npos;
    return m && colon != std::string::npos ? m->host.substr(colon) : std::string();
  }();
}

Result<bool> btnSessionValid(const Context& ctx, const httpclient::Client& client, const btnClaimsSite& site) {
  httpclient::Request req = httpclient::Request::Get(site.mainURL + "/user.php");
  req.AddHeader("User-Agent", "pomex");
  auto resp = client.Do(ctx, req);
  if (!resp) return Unexpected(Errorf("metadata: execute BTN claims session validation request: %w", resp.error()));
  if (strings::ToLower(resp->url).find("/login.php") != std::string::npos) return false;
  return resp->status >= 200 && resp->status < 400;
}

Status btnLogin(const Context& ctx, api::Logger& logger, const config::Config& cfg, const httpclient::Client& client,
                const btnClaimsSite& site) {
  const config::TrackerConfig* tc = trackerConfigFor("BTN", cfg);
  if (!tc) {
    logger.Debugf("metadata: BTN claims login skipped; tracker not configured");
    return OkStatus();
  }
  std::string user(strings::TrimSpace(tc->Username)), pass(strings::TrimSpace(tc->Password));
  if (user.empty() || pass.empty()) {
    logger.Debugf("metadata: BTN claims login skipped; missing username or password");
    return OkStatus();
  }
  logger.Debugf("metadata: BTN claims login attempting with configured credentials");
  httpclient::FormBody form;
  static const trackers::impl::commonhttp::TOTPMessages otpMessages{
      .emptyURI = "otp_uri not configured",
      .parse = "metadata: parse BTN claims otp_uri: %w",
      .missingSecret = "otp_uri missing secret",
      .decode = "metadata: decode BTN otp secret: %w"};
  auto code = trackers::impl::commonhttp::totpFromOTPURI(tc->OTPURI, std::chrono::system_clock::now(), otpMessages);
  if (!code) logger.Warnf("metadata: BTN claims TOTP generation failed: %v", code.error());
  // Fields in name order.
  if (code) form.Add("code", *code);
  form.Add("keeplogged", "1").Add("login", "Log In!").Add("password", pass).Add("username", user);
  std::string base;
  for (const std::string* s : {&tc->URL, &tc->AnnounceURL, &tc->MyAnnounceURL})
    if (base = sanitizeBTNWebBaseURL(*s, site); !base.empty()) break;
  if (base.empty()) base = site.mainURL;
  httpclient::Request req = httpclient::Request::Post(base + "/login.php", form);
  req.AddHeader("User-Agent", "pomex");
  auto resp = client.Do(ctx, req);
  if (!resp) {
    logger.Warnf("metadata: BTN claims login request failed: %v", resp.error());
    return Unexpected(Errorf("metadata: execute BTN claims login request: %w", resp.error()));
  }
  if (resp->status < 200 || resp->status >= 400) {
    logger.Warnf("metadata: BTN claims login returned status=%d", resp->status);
    return Unexpected(errors::New(Sprintf("login status %d", resp->status)));
  }
  logger.Debugf("metadata: BTN claims login returned status=%d", resp->status);
  auto valid = btnSessionValid(ctx, client, site);
  if (!valid) {
    logger.Warnf("metadata: BTN claims post-login validation failed: %v", valid.error());
    return Unexpected(valid.error());
  }
  if (!*valid) return Unexpected(errors::New("BTN login failed to establish a valid session"));
  logger.Debugf("metadata: BTN claims login established a valid session; leaving cookie file unchanged");
  return OkStatus();
}

// The claims post inside the thread page, else the whole page. The site's markup is plain
// enough for a tag scan: the post's table, then its content div.
std::string btnClaimedPostHTML(std::string_view page) {
  static const Regexp tableRe =
      Regexp::MustCompile(R"re((?is)<table\b[^>]*\bid\s*=\s*["']?\s*post1405482\s*["']?[^>]*>(.*?)</table>)re");
  static const Regexp divRe = Regexp::MustCompile(
      R"re((?is)<div\b[^>]*(?:\bid\s*=\s*["']?\s*content1405482\s*["']?|\bclass\s*=\s*["'][^"']*\bpostcontent\b[^"']*["'])[^>]*>(.*)</div>)re");
  auto table = tableRe.FindStringSubmatch(page);
  if (table.empty()) return std::string(page);
  auto div = divRe.FindStringSubmatch(table[1]);
  if (!div.empty() && !strings::TrimSpace(div[1]).empty()) return div[1];
  return strings::TrimSpace(table[1]).empty() ? std::string(page) : table[1];
}

}  // namespace

void setBTNClaimsSite(btnClaimsSite site) {
  std::lock_guard lock(btnSiteMu());
  btnSiteValue() = std::move(site);
}
btnClaimsSite currentBTNClaimsSite() {
  std::lock_guard lock(btnSiteMu());
  return btnSiteValue();
}

Result<std::set<std::string>> fetchBTNClaimedTitles(const Context& ctx, api::Logger& logger, const config::Config& cfg) {
  btnClaimsSite site = currentBTNClaimsSite();
  auto jar = std::make_shared<web::CookieJar>();
  httpclient::ClientOptions opts;
  opts.total_timeout = std::chrono::seconds(30);
  opts.cookie_jar = jar;
  opts.max_body_bytes = int64_t{1} << 20;
  httpclient::Client client(opts);
  std::string thread = site.mainURL + "/forums.php?action=viewthread&threadid=30793";
  logger.Debugf("metadata: BTN claims fetch starting url=%s", thread);

  // Each host is asked for its own cookies, so an older file's cookies of other sites stay out.
  for (const std::string& addr : {site.mainURL, site.backupURL}) {
    std::string host = btnHost(addr);
    auto stored = cookies::LoadTrackerHTTPCookies(&ctx, cfg.MainSettings.DBPath, "BTN", host);
    if (!stored) {
      logger.Debugf("metadata: BTN claims cookie load skipped: %v", stored.error());
      continue;
    }
    for (web::Cookie c : *stored) {
      if (strings::TrimSpace(c.name).empty() || strings::TrimSpace(c.value).empty()) continue;
      c.domain = host;
      if (strings::TrimSpace(c.path).empty()) c.path = "/";
      jar->Set(std::move(c));
    }
    logger.Debugf("metadata: BTN claims loaded %d cookies from shared store", stored->size());
  }
  bool valid = false;
  if (auto v = btnSessionValid(ctx, client, site); !v) {
    logger.Warnf("metadata: BTN claims session validation failed: %v", v.error());
  } else {
    valid = *v;
    logger.Debugf("metadata: BTN claims session valid=%t", valid);
  }
  if (valid) {
    logger.Debugf("metadata: BTN claims login skipped; existing session is valid");
  } else if (auto st = btnLogin(ctx, logger, cfg, client, site); !st) {
    logger.Warnf("metadata: BTN claims login failed: %v", st.error());
    return Unexpected(st.error());
  }
  // Cookies of the backup host also open the main host's thread.
  if (auto backup = web::ParseURL(site.backupURL + "/")) {
    std::string mainHost = btnHost(site.mainURL);
    for (web::Cookie c : jar->Cookies(*backup)) {
      if (strings::TrimSpace(c.name).empty()) continue;
      c.domain = mainHost;
      c.host_only = false;
      if (c.path.empty()) c.path = "/";
      jar->Set(c);
    }
  }
  auto resp = client.Get(ctx, thread);
  if (!resp) {
    logger.Warnf("metadata: BTN claims fetch request failed: %v", resp.error());
    return Unexpected(Errorf("metadata: execute BTN claims request: %w", resp.error()));
  }
  if (resp->status < 200 || resp->status > 299) {
    logger.Warnf("metadata: BTN claims fetch returned status=%d", resp->status);
    return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  }
  std::set<std::string> titles = extractBTNClaimedShows(btnClaimedPostHTML(resp->body));
  logger.Debugf("metadata: BTN claims parsed %d titles from claimed thread", titles.size());
  return titles;
}

Result<std::set<std::string>> loadBTNClaimedTitles(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                                   const std::string& path, std::chrono::seconds ttl) {
  std::optional<btnClaimedCache> cached;
  if (auto c = readBTNClaimedCache(path); c) {
    cached = std::move(*c);
  } else if (std::error_code ec; std::filesystem::exists(path, ec)) {
    logger.Warnf("metadata: BTN claims cache read failed path=%s err=%s", path, redaction::RedactValue(c.error().Message()));
  }
  int64_t now = Time::Now().Unix();
  if (cached && !cached->titles.empty() && now - cached->fetchedAt < ttl.count()) return cached->titles;
  auto fetched = fetchBTNClaimedTitles(ctx, logger, cfg);
  if (fetched && !fetched->empty()) {
    if (auto st = writeBTNClaimedCache(path, *fetched, currentBTNClaimsSite().mainURL, now); !st)
      logger.Warnf("metadata: BTN claims cache write failed: %v", st.error());
    return fetched;
  }
  if (fetched) logger.Warnf("metadata: BTN claims fetch succeeded but returned no titles");
  else logger.Warnf("metadata: BTN claims fetch failed; falling back to cache: %v", fetched.error());
  if (cached && !cached->titles.empty()) return cached->titles;
  if (!fetched) return Unexpected(fetched.error());
  return std::set<std::string>();
}

}  // namespace pomex::metadata
