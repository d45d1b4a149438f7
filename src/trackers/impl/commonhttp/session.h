// What logged-in adapters share: a cookie session over the stored cookies of a tracker (loaded
// for the site's host, never saved empty, with a snapshot to roll back to after a failed
// login), tokens probed from pages, and JSON numbers written as text in an explicit mode.
// One-time login codes are totp.h's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {

// Where a tracker's cookies are kept (the encrypted cookie store in the program). domain is the
// cookie domain the stored cookies are handed out for.
class CookieStore {
 public:
  virtual ~CookieStore() = default;
  virtual Result<std::vector<web::Cookie>> LoadCookies(const Context& ctx, const std::string& tracker,
                                                       const std::string& domain) = 0;
  virtual Status SaveCookies(const Context& ctx, const std::string& tracker, const std::vector<web::Cookie>& cookies) = 0;
};

// The one cookie facade of a tracker's session: a jar bound to the site's host, loaded from the
// store, saved back only when it holds usable cookies, with a snapshot to roll back to.
class CookieSession {
 public:
  using Clock = web::CookieJar::Clock;
  // A jar holding the tracker's stored cookies for host (a cookie domain: "site.example",
  // ".site.example" or "www.site.example"), expired ones left out. A load failure is returned
  // as the store gave it.
  static Result<CookieSession> Load(const Context& ctx, std::shared_ptr<CookieStore> store, std::string tracker,
                                    std::string_view host, Clock clock = nullptr);
  // An empty session for host (a fresh login).
  static CookieSession Empty(std::shared_ptr<CookieStore> store, std::string tracker, std::string_view host,
                             Clock clock = nullptr);
  const std::shared_ptr<web::CookieJar>& Jar() const { return jar_; }
  // The usable cookies of the jar that belong to the host (its subdomains included); cookies the
  // jar picked up from other hosts are never saved or sent as the tracker's.
  std::vector<web::Cookie> Cookies() const;
  bool Empty() const { return Cookies().empty(); }
  // Puts cookies of the host into the jar (a login's), replacing those of the same name.
  void Adopt(const std::vector<web::Cookie>& cookies);
  // Remembers the jar's contents; Rollback puts them back (after a failed login).
  void Snapshot();
  void Rollback();
  // Stores the host's usable cookies; an empty set is never saved over stored cookies.
  Status Save(const Context& ctx);

 private:
  CookieSession(std::shared_ptr<CookieStore> store, std::string tracker, std::string_view host, Clock clock);
  std::shared_ptr<CookieStore> store_;
  std::string tracker_;
  std::string host_;
  Clock clock_;
  std::shared_ptr<web::CookieJar> jar_;
  std::optional<std::vector<web::Cookie>> snapshot_;
};

// How a JSON number becomes text: an integer (refused when it has a fraction), or the shortest
// text that reads back as the same number.
enum class NumberText { kInteger, kShortest };
// The text of a JSON scalar member (a string as it is, a number in mode); nullopt for anything
// else or a number the mode refuses.
std::optional<std::string> JSONScalarText(std::string_view jsonValue, NumberText mode);

}  // namespace pomex::trackers::impl::commonhttp
