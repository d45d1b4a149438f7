// What the AR tests share: a data root whose cookie store is sealed by login material, a key
// store in memory that can be made to fail, and a loopback AR site.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "authmaterial/authmaterial.h"
#include "cookies/encryption.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/ar/session.h"

namespace pomex::trackers::impl::ar::testenv {

class MemoryKeyStore final : public commonhttp::AuthStateStore {
 public:
  Result<std::optional<std::string>> Load(const Context&, std::string_view, std::string_view tracker,
                                          std::string_view key) override {
    std::lock_guard lock(mu);
    if (unavailable) return Unexpected(cookies::ErrAuthHelperUnavailable);
    auto it = values.find(std::string(tracker) + "/" + std::string(key));
    if (it == values.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status Save(const Context&, std::string_view, std::string_view tracker, std::string_view key,
              std::string_view value) override {
    std::lock_guard lock(mu);
    if (unavailable) return Unexpected(cookies::ErrAuthHelperUnavailable);
    if (failSaves > 0) {
      --failSaves;
      return Unexpected(errors::New("disk full"));
    }
    values[std::string(tracker) + "/" + std::string(key)] = std::string(value);
    return OkStatus();
  }
  Status Delete(const Context&, std::string_view, std::string_view tracker, std::string_view key) override {
    std::lock_guard lock(mu);
    values.erase(std::string(tracker) + "/" + std::string(key));
    return OkStatus();
  }
  std::optional<std::string> Key() {
    std::lock_guard lock(mu);
    auto it = values.find("AR/auth_key");
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  std::mutex mu;
  std::map<std::string, std::string> values;
  bool unavailable = false;
  int failSaves = 0;
};

inline constexpr const char* kKeyPage =
    "<html><body><a href=\"torrents.php?auth=\">x</a><a href=\"logout.php?auth=KEY123\">Logout</a></body></html>";

class AREnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = db::OpenContext(ctx, dbPath);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx) && (*repo)->Close());
    tc.URL = site.BaseURL();
  }
  void Login() { ASSERT_TRUE(authmaterial::BootstrapAuthFile(dbPath, "alice", "a long enough password")); }
  void StoreCookies(cookies::CookieMap m) { ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, dbPath, "AR", m)); }
  cookies::CookieMap StoredCookies() {
    auto m = cookies::LoadTrackerCookieMap(&ctx, dbPath, "AR");
    return m ? *m : cookies::CookieMap{};
  }
  // GET /torrents.php: the key page to the cookie session=live, the login page otherwise.
  void CheckPage(std::string live = kKeyPage) {
    site.Server().Handle("GET", "/torrents.php", [live](const pomex::testing::RecordedRequest& r) {
      if (r.Header("Cookie").find("session=live") != std::string::npos) return pomex::testing::FakeResponse::Text(live);
      return pomex::testing::FakeResponse::Text("<a href=\"login.php?act=recover\">Forgot your password</a>");
    });
  }
  // POST /login.php: the right password sets session=live and lands on the key page.
  void LoginPage(std::string cookie = "session=live; Path=/") {
    site.Server().Handle("POST", "/login.php", [cookie](const pomex::testing::RecordedRequest& r) {
      if (r.FormValue("password") != "pw")
        return pomex::testing::FakeResponse::Text("Forgot your password? Try again.");
      return pomex::testing::FakeResponse::Text(kKeyPage).Header("Set-Cookie", cookie);
    });
  }
  int Count(std::string_view method, std::string_view path) {
    int n = 0;
    for (const auto& r : site.Requests()) n += (r.method == method && r.path == path);
    return n;
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string dbPath = dir.Join("db.sqlite").string();
  pomex::testing::FakeTracker site;
  config::TrackerConfig tc;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
};

}  // namespace pomex::trackers::impl::ar::testenv
