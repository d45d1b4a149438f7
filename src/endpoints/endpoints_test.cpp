/*
 * Loads small JSON files through LoadFile and LoadFromEnvironment, then checks what Base answers.
 * The overrides live outside the fixture, so the tests share them: each file is written to the
 * fixture's temporary folder, and the teardown puts the defaults back. A failed load has to leave
 * the earlier addresses standing, which is why the failure test starts from a good load.
 */
#include "endpoints/endpoints.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/temp_dir.h"

namespace pomex::endpoints {
namespace {

class EndpointsTest : public ::testing::Test {
 protected:
  // Without this, addresses loaded by one test would still be current in the next, and the
  // comparison of Base with the table's defaults would depend on test order.
  void TearDown() override { ResetOverrides(); }
  pomex::testing::TempDir dir_;
};

TEST_F(EndpointsTest, TableDefaultsAreAbsoluteAndUnique) {
  std::set<std::string_view> names;
  for (const Entry& e : Table()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(e.defaultBase.starts_with("https://")) << e.name;
    EXPECT_FALSE(e.defaultBase.ends_with("/")) << e.name;
    EXPECT_EQ(Base(e.name), e.defaultBase);
  }
  EXPECT_EQ(Base("no-such-service"), "");
}

TEST_F(EndpointsTest, FileOverridesNamedAddressesOnly) {
  // The tmdb text has blanks around it and a trailing "/"; both must be gone from Base, which then
  // has the same shape as a table default.
  auto file = dir_.WriteFile("e.json", R"({"tmdb": " http://127.0.0.1:8080/3/ ", "srrdb": "http://[::1]:9"})");
  auto loaded = LoadFile(file.string());
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->file, file.string());
  EXPECT_EQ(loaded->addresses.size(), 2u);
  EXPECT_EQ(Base("tmdb"), "http://127.0.0.1:8080/3");
  EXPECT_EQ(Base("srrdb"), "http://[::1]:9");
  EXPECT_EQ(Base("tvmaze"), "https://api.tvmaze.com");
  // A later load replaces the earlier one whole.
  ASSERT_TRUE(LoadFile(dir_.WriteFile("f.json", R"({"tvmaze": "http://127.0.0.1:1"})").string()));
  EXPECT_EQ(Base("tmdb"), "https://api.themoviedb.org/3");
  EXPECT_EQ(Base("tvmaze"), "http://127.0.0.1:1");
}

TEST_F(EndpointsTest, BadFilesFailAndApplyNothing) {
  // The mark that every failing load below must leave in place. The "unknown name" case pairs a
  // valid tmdb at port 2 with a bad name, so applying the valid half would show.
  ASSERT_TRUE(LoadFile(dir_.WriteFile("ok.json", R"({"tmdb": "http://127.0.0.1:1"})").string()));
  struct Case {
    const char* name;
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"not json", "{", "not a JSON object"},
      {"array", "[]", "not a JSON object"},
      {"unknown name", R"({"tmdb": "http://127.0.0.1:2", "nope": "http://x"})", "unknown name \"nope\""},
      {"number", R"({"tvdb": 5})", "\"tvdb\" must be a text"},
      {"relative", R"({"tvdb": "/v4"})", "is not an absolute http or https address"},
      {"other scheme", R"({"tvdb": "file:///etc/passwd"})", "is not an absolute http or https address"},
  };
  for (const Case& c : cases) {
    auto r = LoadFile(dir_.WriteFile("bad.json", c.content).string());
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos) << c.name << ": " << r.error().Message();
    EXPECT_EQ(Base("tmdb"), "http://127.0.0.1:1") << c.name;
  }
  EXPECT_FALSE(LoadFile(dir_.Join("missing.json").string()));
  EXPECT_FALSE(LoadFile(dir_.WriteFile("big.json", std::string(kMaxOverrideFileBytes + 1, ' ')).string()));
}

TEST_F(EndpointsTest, EnvironmentNamesTheFile) {
  {
    // The inner block ends this scope before the same variable is set below.
    pomex::testing::ScopedEnv unset(std::string(kEnvironmentVariable), std::nullopt);
    auto r = LoadFromEnvironment();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file, "");
  }
  auto file = dir_.WriteFile("e.json", R"({"thexem": "http://127.0.0.1:3"})");
  pomex::testing::ScopedEnv set(std::string(kEnvironmentVariable), file.string());
  auto r = LoadFromEnvironment();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->file, file.string());
  EXPECT_EQ(Base("thexem"), "http://127.0.0.1:3");
}

}  // namespace
}  // namespace pomex::endpoints
