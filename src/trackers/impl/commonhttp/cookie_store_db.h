// The encrypted cookie store of the database under the kit's cookie facade: what every logged-in
// adapter and the tracker accounts keep their sessions in.
#pragma once

#include <string>
#include <vector>

#include "trackers/impl/commonhttp/session.h"

namespace pomex::trackers::impl::commonhttp {

class DatabaseCookieStore final : public CookieStore {
 public:
  explicit DatabaseCookieStore(std::string dbPath) : dbPath_(std::move(dbPath)) {}
  // The store's not-found failure (cookies::ErrTrackerCookiesNotFound) is passed through.
  Result<std::vector<web::Cookie>> LoadCookies(const Context& ctx, const std::string& tracker,
                                               const std::string& domain) override;
  // Replaces the tracker's stored set with the cookies' names and values.
  Status SaveCookies(const Context& ctx, const std::string& tracker, const std::vector<web::Cookie>& got) override;

 private:
  std::string dbPath_;
};

}  // namespace pomex::trackers::impl::commonhttp
