/*
 * Exercises the ASC cookie functions against a real store in a temporary directory. Each test
 * first migrates and closes the database and creates the auth file, then saves cookies by database
 * path and reads them back through LoadCookies or authProblem.
 */
#include "trackers/impl/asc/cookies.h"

#include <gtest/gtest.h>

#include "authmaterial/authmaterial.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::asc {
namespace {

TEST(ASCCookies, LoadsTheStoredSessionForTheSiteDomain) {
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  Context ctx;
  auto repo = db::OpenContext(ctx, db);
  ASSERT_TRUE(repo) << repo.error().Message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));
  ASSERT_TRUE((*repo)->Close());
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "ASC", {{"session", "s3cr3t"}}));
  // Belongs to another tracker; the size check below fails if it leaks into the ASC result.
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "BT", {{"other", "x"}}));

  auto got = LoadCookies(ctx, db);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "session");
  EXPECT_EQ((*got)[0].value, "s3cr3t");
  // The saved map holds only names and values, so the domain must come from the one LoadCookies
  // passes in.
  EXPECT_EQ((*got)[0].domain, CookieDomain());
  EXPECT_FALSE(CookieDomain().empty());
}

TEST(ASCCookies, AuthProblemWithoutAUsableCookie) {
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  Context ctx;
  auto repo = db::OpenContext(ctx, db);
  ASSERT_TRUE(repo) << repo.error().Message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));
  ASSERT_TRUE((*repo)->Close());
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));

  // Nothing is saved yet, and this counts as an error rather than an empty list. Its text must
  // carry the wrapper's prefix.
  auto none = LoadCookies(ctx, db);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Message().starts_with("trackers: ")) << none.error().Message();
  EXPECT_EQ(authProblem(ctx, db), "missing valid ASC cookies");

  // The name is set but the value is empty, which fails authProblem's test for both.
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "ASC", {{"session", ""}}));
  EXPECT_EQ(authProblem(ctx, db), "missing valid ASC cookies") << "a cookie without a value is no session";

  // Saving the same name with a value clears the problem.
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "ASC", {{"session", "s3cr3t"}}));
  EXPECT_EQ(authProblem(ctx, db), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
