// AR's session and sealed auth key against a loopback site, with the rollbacks of failed writes.
#include "trackers/impl/ar/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "trackers/impl/ar/env_test.h"

namespace pomex::trackers::impl::ar {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using testenv::AREnvTest;

// Adds the legacy key file to the shared AR environment. The tests read ctx, keys, dbPath, tc and
// site from the base class and change them in place before calling the code under test.
class ARSessionTest : public AREnvTest {
 protected:
  // Writes to the path that authPath computes, so the test and the code agree on the place. The
  // folder comes first because an ofstream does not create one, and the temporary stream is closed
  // at the end of its statement, so the content is on disk before the path is returned.
  std::string legacyFile(std::string_view content) {
    const std::string p = authPath(dbPath);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << content;
    return p;
  }
};

// The stored cookies pass the page check, so the key comes from that page and is sealed on the
// way, without a POST to the login form.
TEST_F(ARSessionTest, WorkingCookiesNeedNoLoginAndTheKeyIsSealed) {
  Login();
  StoreCookies({{"session", "live"}});
  CheckPage();
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->authKey, "KEY123") << "a link with a blank auth value is skipped";
  EXPECT_EQ(keys->Key(), "KEY123");
  EXPECT_EQ(Count("POST", "/login.php"), 0);
}

// Runs the same dead cookies twice: without credentials the call ends in an error, with them it
// logs in and replaces both the cookies and the key.
TEST_F(ARSessionTest, LoggedOutCookiesLogInWithCredentialsOrFail) {
  Login();
  StoreCookies({{"session", "dead"}});
  CheckPage();
  LoginPage();
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: AR cookie invalid/missing and username/password not configured");

  // The blanks show that the user name is trimmed before it is posted: the form below carries
  // "user".
  tc.Username = " user ";
  tc.Password = "pw";
  s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->authKey, "KEY123");
  EXPECT_EQ(StoredCookies().at("session"), "live");
  EXPECT_EQ(keys->Key(), "KEY123");
  auto logins = site.Requests();
  const auto& post = *std::find_if(logins.begin(), logins.end(), [](auto& r) { return r.method == "POST"; });
  EXPECT_EQ(post.FormValue("username"), "user");
  EXPECT_EQ(post.FormValue("keeplogged"), "1");
  EXPECT_EQ(post.FormValue("login"), "Login");
}

// The key store is the fallback for a live page that shows no key. With the store empty as well,
// the call fails although the cookies are good.
TEST_F(ARSessionTest, CheckPageWithoutKeyUsesTheStoredKey) {
  Login();
  StoreCookies({{"session", "live"}});
  CheckPage("<html>no links</html>");
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s) << "a page without a key and nothing stored is no usable session";
  // The fake store files a value under tracker id, slash, state key. The blanks around the value
  // must be gone when the session returns it.
  keys->values["AR/auth_key"] = " OLDKEY ";
  s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->authKey, "OLDKEY");
}

// Login() is left out at first, so there is nowhere to keep a session encrypted. The credentials
// must then stay unsent, which the POST count checks.
TEST_F(ARSessionTest, LoginRefusedAndNoMaterial) {
  tc.Username = "user";
  tc.Password = "pw";
  CheckPage();
  LoginPage();
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s);
  EXPECT_TRUE(errors::Is(s.error(), cookies::ErrAuthHelperUnavailable)) << s.error().Message();
  EXPECT_TRUE(strings::HasPrefix(s.error().Message(),
                                 "trackers: AR encrypted auth storage unavailable before credential login: "));
  EXPECT_EQ(Count("POST", "/login.php"), 0) << "no login without somewhere to keep it";

  // With storage available the login is really tried, and the wrong password now gives the plain
  // login error instead of the storage one.
  Login();
  tc.Password = "wrong";
  s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: AR login failed");
}

// A cookie with an empty value does not count as a session. The check comes before anything is
// written, so neither the key nor a cookie may be left behind.
TEST_F(ARSessionTest, LoginWithoutUsableCookiesStoresNothing) {
  Login();
  tc.Username = "user";
  tc.Password = "pw";
  CheckPage();
  LoginPage("session=; Path=/");
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "trackers: AR login returned no usable cookies");
  EXPECT_FALSE(keys->Key());
  EXPECT_TRUE(StoredCookies().empty());
}

// Cookies are stored before the key, so a failing key writer has to bring the old cookie value
// back. The writer's own error is what the caller sees.
TEST_F(ARSessionTest, FailedKeyWriteRestoresTheCookiesOfBefore) {
  Login();
  StoreCookies({{"session", "before"}});
  std::vector<web::Cookie> fresh(1);
  fresh[0].name = "session";
  fresh[0].value = "new";
  KeyWriter failing = [](const Context&, std::string_view, std::string_view) -> Status {
    return Unexpected(errors::New("key store down"));
  };
  auto st = persistLoginAuthWithWriter(ctx, dbPath, "127.0.0.1", fresh, "K", failing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "key store down");
  EXPECT_EQ(StoredCookies().at("session"), "before");

  // Emptying the store changes what the rollback has to do: with no earlier cookies there is
  // nothing to restore, so it must delete the new ones.
  ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, dbPath, "AR"));
  // A cancelled caller still gets its rollback.
  auto [cancelled, cancel] = WithCancel(ctx);
  // Cancels in the middle of the write, after the cookies are stored and before the rollback
  // starts. A rollback that gave up on the caller's cancelled context would leave "new" behind.
  KeyWriter cancelling = [&](const Context&, std::string_view, std::string_view) -> Status {
    cancel();
    return Unexpected(errors::New("key store down"));
  };
  st = persistLoginAuthWithWriter(cancelled, dbPath, "127.0.0.1", fresh, "K", cancelling);
  ASSERT_FALSE(st);
  EXPECT_TRUE(StoredCookies().empty()) << "without cookies before, the new ones are deleted";
}

// The plain file may go only after sealing has worked, otherwise a failed write would lose the
// sole copy of the key. The read in between falls back to that file and drops its line break.
TEST_F(ARSessionTest, KeyWriteKeepsTheLegacyFileWhenNothingCanBeSealed) {
  const std::string legacy = legacyFile("LEGACY\n");
  keys->unavailable = true;
  auto st = writeAuthKey(ctx, keys, dbPath, "NEW");
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), cookies::ErrAuthHelperUnavailable));
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "trackers: AR write encrypted auth key: "));
  EXPECT_EQ(readAuthKey(ctx, keys, dbPath), "LEGACY");

  keys->unavailable = false;
  ASSERT_TRUE(writeAuthKey(ctx, keys, dbPath, " NEW "));
  EXPECT_EQ(keys->Key(), "NEW");
  EXPECT_FALSE(fs::exists(legacy)) << "the legacy file goes once the key is sealed";
  EXPECT_TRUE(writeAuthKey(ctx, keys, dbPath, "  ")) << "an empty key is not stored";
  EXPECT_EQ(keys->Key(), "NEW");
}

// Covers three endings of a write whose last step fails: the earlier key is restored, the new key
// is removed where there was none, and a failing restore is reported beside the first error.
TEST_F(ARSessionTest, UndeletableLegacyFileRollsTheSealedKeyBack) {
  keys->values["AR/auth_key"] = "PREVIOUS";
  // A folder with content where the legacy file lies cannot be removed as a file.
  const std::string legacy = authPath(dbPath);
  fs::create_directories(fs::path(legacy) / "held");
  auto st = writeAuthKey(ctx, keys, dbPath, "NEW");
  ASSERT_FALSE(st);
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "trackers: AR remove legacy auth key: "))
      << st.error().Message();
  EXPECT_EQ(keys->Key(), "PREVIOUS");

  // The blocking folder is still there, so the removal fails again, this time with no earlier key
  // to go back to.
  keys->values.clear();
  st = writeAuthKey(ctx, keys, dbPath, "NEW");
  ASSERT_FALSE(st);
  EXPECT_FALSE(keys->Key()) << "without a key before, the new one is removed again";

  // The write succeeds, the removal fails and the restore fails too: both are reported.
  auto flaky = std::make_shared<testenv::MemoryKeyStore>();
  flaky->values["AR/auth_key"] = "PREVIOUS";
  // Passes calls on to the inner store but lets a single Save through. The first Save seals "NEW";
  // the second is the rollback writing "PREVIOUS" back, and that one fails.
  struct Once final : commonhttp::AuthStateStore {
    std::shared_ptr<testenv::MemoryKeyStore> inner;
    int saves = 0;
    Result<std::optional<std::string>> Load(const Context& c, std::string_view d, std::string_view t,
                                            std::string_view k) override {
      return inner->Load(c, d, t, k);
    }
    Status Save(const Context& c, std::string_view d, std::string_view t, std::string_view k,
                std::string_view v) override {
      if (++saves > 1) return Unexpected(errors::New("restore failed"));
      return inner->Save(c, d, t, k, v);
    }
    Status Delete(const Context& c, std::string_view d, std::string_view t, std::string_view k) override {
      return inner->Delete(c, d, t, k);
    }
  };
  auto once = std::make_shared<Once>();
  once->inner = flaky;
  st = writeAuthKey(ctx, once, dbPath, "NEW");
  ASSERT_FALSE(st);
  EXPECT_TRUE(strings::Contains(st.error().Message(), "trackers: AR remove legacy auth key: "));
  EXPECT_TRUE(strings::Contains(st.error().Message(),
                                "trackers: AR rollback encrypted auth key: trackers: AR restore encrypted auth key: "
                                "restore failed"));
}

// Either a legacy key file or a user name with password is enough for a dry run. The file is
// removed before the credentials are set, so each is tested alone.
TEST_F(ARSessionTest, DryRunAuthProblem) {
  EXPECT_EQ(dryRunAuthProblem(ctx, dbPath, tc), kNoAuthReason);
  legacyFile("K");
  EXPECT_EQ(dryRunAuthProblem(ctx, dbPath, tc), "");
  fs::remove(authPath(dbPath));
  tc.Username = "u";
  tc.Password = "p";
  EXPECT_EQ(dryRunAuthProblem(ctx, dbPath, tc), "");
  EXPECT_TRUE(site.Requests().empty());
}

TEST_F(ARSessionTest, AuthKeyExtraction) {
  // One link covers upper-case markup, single quotes, an escaped ampersand before the parameter
  // and blanks around the value.
  EXPECT_EQ(extractAuthKey("<A HREF='/x.php?id=1&amp;auth= abc '>"), "abc");
  // An empty auth value does not end the search; the next link supplies "z".
  EXPECT_EQ(extractAuthKey("<a href=\"x?auth=\"><a href=\"y?auth=z\">"), "z");
  EXPECT_EQ(extractAuthKey("<p>auth=nope</p>"), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::ar

namespace pomex::trackers::impl::ar {
namespace {

// The login reply is read up to its cap: a page exactly at it is judged, one byte more fails.
TEST_F(ARSessionTest, LoginReplyAtAndPastTheCap) {
  // The padding makes the body exactly 8388608 bytes, the cap, and the key at its start is still
  // found. The second body is 8388609 bytes long.
  Login();
  tc.Username = "user";
  tc.Password = "pw";
  CheckPage();
  const std::string page = testenv::kKeyPage;
  site.Server().Respond("POST", "/login.php",
                        FakeResponse::Text(page + std::string(kPageReadLimit - page.size(), ' '))
                            .Header("Set-Cookie", "session=live; Path=/"));
  auto s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_TRUE(s) << s.error().Message();
  // Removes the cookies saved by the first login, so the second call has to log in again and meet
  // the longer reply.
  ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, dbPath, "AR"));
  site.Server().Respond("POST", "/login.php",
                        FakeResponse::Text(page + std::string(kPageReadLimit - page.size() + 1, ' ')));
  s = resolveSession(ctx, keys, dbPath, tc);
  ASSERT_FALSE(s);
  EXPECT_TRUE(strings::HasPrefix(s.error().Message(), "trackers: AR read login response: ")) << s.error().Message();
}

}  // namespace
}  // namespace pomex::trackers::impl::ar
