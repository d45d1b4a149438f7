#include "web/cookiejar.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "web/address.h"

namespace pomex::web {
namespace {

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool IsIP(std::string_view host) { return IPAddress::Parse(host).has_value(); }

// RFC 6265 section 5.1.4: the directory of the request path.
std::string DefaultPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return "/";
  size_t cut = path.rfind('/');
  if (cut == 0) return "/";
  return std::string(path.substr(0, cut));
}

bool PathMatch(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

bool DomainMatch(const Cookie& c, std::string_view host) {
  if (c.host_only) return host == c.domain;
  return IsDomainOrSubdomain(host, c.domain);
}

std::string CanonicalHost(const URL& url) {
  std::string host = ToLower(url.host);
  while (host.ends_with('.')) host.pop_back();
  return host;
}

bool DigitsOnly(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<Cookie::TimePoint> ParseCookieDate(std::string_view text) {
  // RFC 6265 section 5.1.1: pick time, day, month and year tokens out of any date layout.
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  auto is_delim = [](unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
  };
  std::optional<int> hour, minute, second, day, month, year;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delim(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !is_delim(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view tok = text.substr(start, i - start);
    if (tok.empty()) continue;
    if (!hour) {
      int h, m, s;
      char tail;
      std::string t(tok);
      if (std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) == 3) {
        hour = h, minute = m, second = s;
        continue;
      }
    }
    size_t digits = 0;
    while (digits < tok.size() && std::isdigit(static_cast<unsigned char>(tok[digits]))) ++digits;
    if (!day && digits >= 1 && digits <= 2) {
      day = std::stoi(std::string(tok.substr(0, digits)));
      continue;
    }
    if (!month && tok.size() >= 3) {
      std::string m = ToLower(tok.substr(0, 3));
      auto it = std::find(std::begin(kMonths), std::end(kMonths), m);
      if (it != std::end(kMonths)) {
        month = static_cast<int>(it - std::begin(kMonths)) + 1;
        continue;
      }
    }
    if (!year && digits >= 2 && digits <= 4) {
      year = std::stoi(std::string(tok.substr(0, digits)));
      continue;
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int y = *year;
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

std::optional<Cookie> ParseSetCookie(std::string_view header, Cookie::TimePoint now) {
  Cookie c;
  std::string_view rest = header;
  size_t semi = rest.find(';');
  std::string_view pair = Trim(rest.substr(0, semi));
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = Trim(pair.substr(0, eq));
  std::string_view value = Trim(pair.substr(eq + 1));
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char ch) { return IsTokenChar(ch); })) {
    return std::nullopt;
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  c.name = std::string(name);
  c.value = std::string(value);
  c.path.clear();

  std::optional<Cookie::TimePoint> expires;
  std::optional<int64_t> max_age;
  while (!rest.empty()) {
    semi = rest.find(';');
    std::string_view attr = Trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    size_t aeq = attr.find('=');
    std::string key = ToLower(Trim(attr.substr(0, aeq)));
    std::string_view val = aeq == std::string_view::npos ? std::string_view() : Trim(attr.substr(aeq + 1));
    if (key == "domain") {
      std::string d = ToLower(val);
      if (d.starts_with('.')) d.erase(0, 1);
      c.domain = d;
    } else if (key == "path") {
      c.path = std::string(val);
    } else if (key == "max-age") {
      std::string_view digits = val.starts_with('-') ? val.substr(1) : val;
      if (DigitsOnly(digits) && digits.size() < 12) {
        int64_t n = std::stoll(std::string(digits));
        max_age = val.starts_with('-') ? -n : n;
      }
    } else if (key == "expires") {
      expires = ParseCookieDate(val);
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.http_only = true;
    } else if (key == "samesite") {
      c.same_site = std::string(val);
    }
  }
  if (max_age) {
    c.expires = *max_age <= 0 ? now - std::chrono::seconds(1) : now + std::chrono::seconds(*max_age);
  } else if (expires) {
    c.expires = expires;
  }
  return c;
}

CookieJar::CookieJar() : CookieJar(nullptr) {}

CookieJar::CookieJar(Clock clock) : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

void CookieJar::SetCookies(const URL& url, const std::vector<std::string>& set_cookie_headers) {
  if (url.scheme != "http" && url.scheme != "https") return;
  std::string host = CanonicalHost(url);
  if (host.empty()) return;
  TimePoint now = clock_();
  std::lock_guard lock(mu_);
  for (const std::string& header : set_cookie_headers) {
    auto parsed = ParseSetCookie(header, now);
    if (!parsed) continue;
    Cookie c = std::move(*parsed);
    if (c.domain.empty()) {
      c.domain = host;
      c.host_only = true;
    } else if (IsIP(host)) {
      if (c.domain != host) continue;
      c.host_only = true;
    } else {
      if (c.domain.ends_with('.') || !IsDomainOrSubdomain(host, c.domain)) continue;
      // Without a public suffix list, at least refuse a bare top-level domain.
      if (c.domain != host && c.domain.find('.') == std::string::npos) continue;
      c.host_only = false;
    }
    if (c.path.empty() || c.path[0] != '/') c.path = DefaultPath(url.path);
    StoreLocked(std::move(c), now);
  }
}

void CookieJar::StoreLocked(Cookie c, TimePoint now) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.cookie.name == c.name && e.cookie.domain == c.domain && e.cookie.path == c.path;
  });
  if (c.expires && *c.expires <= now) {
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  if (it != entries_.end()) {
    c.creation = it->cookie.creation;
    it->cookie = std::move(c);
    return;
  }
  if (c.creation == TimePoint{}) c.creation = now;
  entries_.push_back(Entry{std::move(c), next_seq_++});
}

void CookieJar::PurgeLocked(TimePoint now) const {
  std::erase_if(entries_, [&](const Entry& e) { return e.cookie.expires && *e.cookie.expires <= now; });
}

std::vector<Cookie> CookieJar::Cookies(const URL& url) const {
  std::vector<Cookie> out;
  if (url.scheme != "http" && url.scheme != "https") return out;
  std::string host = CanonicalHost(url);
  bool https = url.scheme == "https";
  std::string path = url.path.empty() ? "/" : url.path;
  std::lock_guard lock(mu_);
  PurgeLocked(clock_());
  std::vector<const Entry*> matches;
  for (const Entry& e : entries_) {
    if (e.cookie.secure && !https) continue;
    if (!DomainMatch(e.cookie, host) || !PathMatch(path, e.cookie.path)) continue;
    matches.push_back(&e);
  }
  std::stable_sort(matches.begin(), matches.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    if (a->cookie.creation != b->cookie.creation) return a->cookie.creation < b->cookie.creation;
    return a->seq < b->seq;
  });
  for (const Entry* e : matches) out.push_back(e->cookie);
  return out;
}

std::string CookieJar::CookieHeader(const URL& url) const {
  std::string out;
  for (const Cookie& c : Cookies(url)) {
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

void CookieJar::Set(Cookie c) {
  if (c.domain.starts_with('.')) {
    c.domain.erase(0, 1);
    c.host_only = false;
  }
  c.domain = ToLower(c.domain);
  if (c.path.empty()) c.path = "/";
  TimePoint now = clock_();
  std::lock_guard lock(mu_);
  StoreLocked(std::move(c), now);
}

bool CookieJar::Remove(std::string_view domain, std::string_view path, std::string_view name) {
  std::string d = ToLower(domain);
  if (d.starts_with('.')) d.erase(0, 1);
  std::lock_guard lock(mu_);
  return std::erase_if(entries_, [&](const Entry& e) {
           return e.cookie.domain == d && e.cookie.path == path && e.cookie.name == name;
         }) > 0;
}

void CookieJar::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

std::vector<Cookie> CookieJar::All() const {
  std::lock_guard lock(mu_);
  PurgeLocked(clock_());
  std::vector<Cookie> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.cookie);
  return out;
}

void CookieJar::Restore(std::vector<Cookie> cookies) {
  TimePoint now = clock_();
  std::lock_guard lock(mu_);
  entries_.clear();
  for (Cookie& c : cookies) StoreLocked(std::move(c), now);
}

size_t CookieJar::Size() const {
  std::lock_guard lock(mu_);
  PurgeLocked(clock_());
  return entries_.size();
}

bool CookieDomainBelongsToHost(std::string_view domain, std::string_view host) {
  auto norm = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '.') s.remove_prefix(1);
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  const std::string d = norm(domain), site = norm(host);
  if (d.empty() || site.empty()) return false;
  if (d == site || (d.size() > site.size() && d.ends_with("." + site))) return true;
  const bool named = site.find(':') == std::string::npos &&
                     std::any_of(site.begin(), site.end(), [](unsigned char c) { return std::isalpha(c); });
  return named && d.find('.') != std::string::npos && site.size() > d.size() && site.ends_with("." + d);
}

}  // namespace pomex::web
