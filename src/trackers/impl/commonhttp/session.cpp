#include "trackers/impl/commonhttp/session.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

bool cookieCoversHost(const web::Cookie& c, std::string_view host) {
  std::string domain = strings::ToLower(strings::TrimLeft(strings::TrimSpace(c.domain), "."));
  std::string h = strings::ToLower(host);
  if (domain.empty() || h.empty()) return domain.empty();
  return h == domain || strings::HasSuffix(h, "." + domain);
}

Result<std::string> decodeBase32(std::string_view text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=' || ch == ' ' || ch == '-') continue;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      return Unexpected(errors::New("totp: secret is not base32"));
    }
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  if (out.empty()) return Unexpected(errors::New("totp: empty secret"));
  return out;
}

std::string secretOf(std::string_view secretOrURI) {
  std::string_view s = strings::TrimSpace(secretOrURI);
  if (!strings::HasPrefix(strings::ToLower(s.substr(0, 10)), "otpauth://")) return std::string(s);
  auto url = web::ParseURL(s);
  if (!url) return "";
  for (const std::string& part : strings::Split(url->raw_query, "&")) {
    auto kv = strings::Cut(part, "=");
    if (strings::EqualFold(kv.before, "secret")) return std::string(kv.after);
  }
  return "";
}

}  // namespace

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
    if (c.expires && *c.expires <= now) continue;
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
  if (!store_ || cookies.empty()) return OkStatus();
  return store_->SaveCookies(ctx, tracker_, cookies);
}

Result<std::string> TOTPCode(std::string_view secretOrURI, const TOTPClock& clock, int digits, int64_t periodSeconds) {
  if (digits < 6 || digits > 8 || periodSeconds < 1) return Unexpected(errors::New("totp: bad parameters"));
  POMEX_ASSIGN_OR_RETURN(std::string key, decodeBase32(secretOf(secretOrURI)));
  auto now = clock ? clock() : std::chrono::system_clock::now();
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  uint64_t counter = static_cast<uint64_t>(seconds / periodSeconds);
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len) || len < 20)
    return Unexpected(errors::New("totp: hmac failed"));
  int offset = mac[len - 1] & 0x0f;
  uint32_t bin = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) | (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                 (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
  uint32_t mod = 1;
  for (int i = 0; i < digits; ++i) mod *= 10;
  std::string code = std::to_string(bin % mod);
  return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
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
      if (std::floor(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
      return std::to_string(static_cast<int64_t>(d));
    }
    return Sprintf("%v", d);
  }
  return std::nullopt;
}

}  // namespace pomex::trackers::impl::commonhttp
