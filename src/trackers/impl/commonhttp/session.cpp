/*
 * Keeps one tracker's login cookies in a jar filtered by host, and turns JSON scalars into text.
 * Load passes the stored cookies through Adopt, which drops expired and foreign ones. The jar is
 * shared through Jar(), so its contents can change outside this class; Cookies therefore filters
 * by host again, and Save writes only that filtered list.
 */
#include "trackers/impl/commonhttp/session.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

bool cookieCoversHost(const web::Cookie& c, std::string_view host) {
  std::string domain = strings::ToLower(strings::TrimLeft(strings::TrimSpace(c.domain), "."));
  std::string h = strings::ToLower(host);
  if (domain.empty() || h.empty()) return domain.empty();
  return h == domain || strings::HasSuffix(h, "." + domain);
}

}  // namespace

// clock_ copies the clock before jar_ moves it away, which relies on clock_ being declared before
// jar_.
CookieSession::CookieSession(std::shared_ptr<CookieStore> store, std::string tracker, std::string_view host,
                             Clock clock)
    : store_(std::move(store)),
      tracker_(std::move(tracker)),
      host_(strings::ToLower(strings::TrimLeft(strings::TrimSpace(host), "."))),
      clock_(clock),
      jar_(clock ? std::make_shared<web::CookieJar>(std::move(clock)) : std::make_shared<web::CookieJar>()) {}

Result<CookieSession> CookieSession::Load(const Context& ctx, std::shared_ptr<CookieStore> store, std::string tracker,
                                          std::string_view host, Clock clock) {
  CookieSession session(std::move(store), std::move(tracker), host, std::move(clock));
  if (session.store_) {
    POMEX_ASSIGN_OR_RETURN(std::vector<web::Cookie> cookies,
                           session.store_->LoadCookies(ctx, session.tracker_, std::string(strings::TrimSpace(host))));
    session.Adopt(cookies);
  }
  return session;
}

CookieSession CookieSession::Empty(std::shared_ptr<CookieStore> store, std::string tracker, std::string_view host,
                                   Clock clock) {
  return CookieSession(std::move(store), std::move(tracker), host, std::move(clock));
}

void CookieSession::Adopt(const std::vector<web::Cookie>& cookies) {
  const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
  for (web::Cookie c : cookies) {
    // A cookie expiring exactly now already counts as expired.
    if (c.expires && *c.expires <= now) continue;
    // Filled in before the host check, so a cookie without a domain is bound to this host.
    if (strings::TrimSpace(c.domain).empty()) c.domain = host_;
    if (!cookieCoversHost(c, host_)) continue;
    jar_->Remove(strings::TrimLeft(c.domain, "."), c.path.empty() ? "/" : c.path, c.name);
    jar_->Set(std::move(c));
  }
}

std::vector<web::Cookie> CookieSession::Cookies() const {
  std::vector<web::Cookie> out;
  for (web::Cookie& c : jar_->All()) {
    if (cookieCoversHost(c, host_) && !strings::TrimSpace(c.name).empty() && !strings::TrimSpace(c.value).empty())
      out.push_back(std::move(c));
  }
  return out;
}

void CookieSession::Snapshot() { snapshot_ = jar_->All(); }

void CookieSession::Rollback() {
  if (snapshot_) jar_->Restore(*snapshot_);
}

Status CookieSession::Save(const Context& ctx) {
  std::vector<web::Cookie> cookies = Cookies();
  // OK can therefore also mean that nothing was written.
  if (!store_ || cookies.empty()) return OkStatus();
  return store_->SaveCookies(ctx, tracker_, cookies);
}

std::optional<std::string> JSONScalarText(std::string_view jsonValue, NumberText mode) {
  auto v = json::Parse(jsonValue);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (mode == NumberText::kInteger) {
      // The limit is 2^53, beyond which a double can't hold every whole number; it also keeps the
      // cast within int64_t. 123.0 gives "123", 12.5 gives nullopt.
      if (std::floor(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
      return std::to_string(static_cast<int64_t>(d));
    }
    return Sprintf("%v", d);
  }
  return std::nullopt;
}

}  // namespace pomex::trackers::impl::commonhttp
