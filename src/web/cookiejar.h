// A thread-safe cookie store of our own, so that its contents can be listed, stored and put back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.h"

namespace pomex::web {

struct Cookie {
  using TimePoint = std::chrono::system_clock::time_point;

  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path = "/";
  std::optional<TimePoint> expires;  // none: a session cookie
  bool secure = false;
  bool http_only = false;
  bool host_only = false;  // sent to exactly `domain`, not its subdomains
  std::string same_site;
  TimePoint creation{};
};

// A Set-Cookie header value parsed against now (Max-Age becomes an expiry). Cookies that
// delete themselves (Max-Age <= 0, Expires in the past) come back with an expiry <= now.
// Nullopt for a header without a valid name.
std::optional<Cookie> ParseSetCookie(std::string_view header, Cookie::TimePoint now);
// An HTTP / cookie date ("Sun, 06 Nov 1994 08:49:37 GMT" and older forms).
std::optional<Cookie::TimePoint> ParseCookieDate(std::string_view text);

// Whether a cookie an exported file gives domain for belongs to the site reached at host, the
// one rule for every cookie brought in (a paste, an imported or older file, a JSON list naming
// domains): the host itself, a name below it, or a name above it that a browser sends the
// site's cookies under (".site.example" for "www.site.example"), never a bare top-level name and
// never above an address. Case and a leading dot of either are ignored. An empty host matches
// nothing.
bool CookieDomainBelongsToHost(std::string_view domain, std::string_view host);

class CookieJar {
 public:
  using TimePoint = Cookie::TimePoint;
  using Clock = std::function<TimePoint()>;

  CookieJar();
  explicit CookieJar(Clock clock);

  // Stores the cookies of a response's Set-Cookie headers, received from url. Cookies whose
  // Domain does not cover the URL's host are dropped, as are those that expire at once
  // (which also removes a stored cookie of the same name, domain and path).
  void SetCookies(const URL& url, const std::vector<std::string>& set_cookie_headers);

  // The cookies to send to url: domain, path and Secure rules applied, expired ones left out,
  // longer paths first, then older first.
  std::vector<Cookie> Cookies(const URL& url) const;
  // Cookies(url) as a Cookie header value ("a=1; b=2"); "" when there are none.
  std::string CookieHeader(const URL& url) const;

  // Stores a cookie as given (imports). A leading dot on the domain or host_only=false makes
  // it a domain cookie. An empty path becomes "/"; an unset creation time becomes now.
  void Set(Cookie cookie);
  bool Remove(std::string_view domain, std::string_view path, std::string_view name);
  void Clear();

  // Every stored cookie that has not expired, session cookies included, in insertion order.
  std::vector<Cookie> All() const;
  // Replaces the whole contents (for restoring a snapshot taken with All()).
  void Restore(std::vector<Cookie> cookies);
  size_t Size() const;

 private:
  struct Entry {
    Cookie cookie;
    uint64_t seq = 0;
  };
  void StoreLocked(Cookie cookie, TimePoint now);
  void PurgeLocked(TimePoint now) const;

  Clock clock_;
  mutable std::mutex mu_;
  mutable std::vector<Entry> entries_;
  uint64_t next_seq_ = 1;
};

}  // namespace pomex::web
