// The encrypted tracker cookie store: one row per tracker id and cookie name in tracker_cookies,
// the value sealed under the cookie key. Older per-tracker cookie files are read and merged in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cookies/encryption.h"
#include "web/cookiejar.h"

namespace pomex::cookies {

// "cookies: tracker cookies not found".
extern const Error ErrTrackerCookiesNotFound;

using CookieMap = std::map<std::string, std::string>;

class CookieStore {
 public:
  explicit CookieStore(std::shared_ptr<db::Handle> handle) : handle_(std::move(handle)) {}
  Status SaveCookie(const Context* ctx, std::string_view tracker, std::string_view name, std::string_view value,
                    const Bytes& key);
  Status SaveCookieTx(const Context* ctx, db::Executor* tx, std::string_view tracker, std::string_view name,
                      std::string_view value, const Bytes& key);
  Result<CookieMap> GetAllTrackerCookies(const Context* ctx, std::string_view tracker, const Bytes& key);
  Status DeleteAllTrackerCookies(const Context* ctx, std::string_view tracker);
  Status DeleteAllTrackerCookiesTx(const Context* ctx, db::Executor* tx, std::string_view tracker);
  // Runs fn in a new transaction: committed when fn succeeds, rolled back when it fails.
  Status RunInTransaction(const Context* ctx, const std::function<Status(db::Executor*)>& fn);

 private:
  std::shared_ptr<db::Handle> handle_;
};

Result<std::unique_ptr<CookieStore>> NewCookieStore(std::shared_ptr<db::Handle> handle);

// Package operations: each opens its own connection to the database file.
Result<CookieMap> LoadTrackerCookieMap(const Context* ctx, std::string_view db_path, std::string_view tracker);
Result<std::vector<web::Cookie>> LoadTrackerHTTPCookies(const Context* ctx, std::string_view db_path,
                                                               std::string_view tracker, std::string_view domain);
// Makes the map the tracker's whole stored set; fails with ErrAuthHelperUnavailable without login
// material, so cookies are never stored in the clear.
Status SaveTrackerCookieMap(const Context* ctx, std::string_view db_path, std::string_view tracker, const CookieMap& cookies);

// Keeps only each cookie's name and value.
Status SaveTrackerHTTPCookies(const Context* ctx, std::string_view db_path, std::string_view tracker,
                              const std::vector<web::Cookie>& cookies);
// Deletes the tracker's rows and its older cookie files; when a file cannot be removed, the files
// already removed and the rows are put back and every failure is reported.
Status DeleteTrackerCookies(const Context* ctx, std::string_view db_path, std::string_view tracker);

std::vector<web::Cookie> CookieMapToHTTPCookies(const CookieMap& cookies, std::string_view domain);
CookieMap httpCookiesToMap(const std::vector<web::Cookie>& cookies);

}  // namespace pomex::cookies
