/*
 * Forwards cookie loads and saves to the tracker cookie functions of the database, adding the path
 * given at construction and returning their results and errors unchanged, so users of the
 * CookieStore interface need not know the path.
 */
#include "trackers/impl/commonhttp/cookie_store_db.h"

#include "cookies/store.h"

namespace pomex::trackers::impl::commonhttp {

Result<std::vector<web::Cookie>> DatabaseCookieStore::LoadCookies(const Context& ctx, const std::string& tracker,
                                                                  const std::string& domain) {
  return cookies::LoadTrackerHTTPCookies(&ctx, dbPath_, tracker, domain);
}

Status DatabaseCookieStore::SaveCookies(const Context& ctx, const std::string& tracker,
                                        const std::vector<web::Cookie>& got) {
  return cookies::SaveTrackerHTTPCookies(&ctx, dbPath_, tracker, got);
}

}  // namespace pomex::trackers::impl::commonhttp
