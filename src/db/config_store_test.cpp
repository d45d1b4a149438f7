/*
 * Exercises the config section methods of the repository against a fresh TestDB per test or case.
 * Values are saved through the repository and then compared both with the raw column text, which
 * pins the exact JSON written, and with what the load methods return. Rows that the save methods
 * would not produce, such as ones with repeated keys or an odd timestamp, are inserted with plain
 * SQL.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/json_names.h"
#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// Bad JSON marks the test as failed but does not stop it; the caller then gets a null value.
json::Value Parse(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(ConfigStoreTest, SectionRoundTripAndErrors) {
  TestDB db;
  auto& repo = *db.repo;
  json::Value dest;
  auto missing = repo.LoadConfigSection(kCtx, "MainSettings", dest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrNotFound);
  EXPECT_EQ(repo.SaveConfigSection(kCtx, "", Parse("{}")).error(), ErrInvalidInput);

  // z comes before a on purpose, to show that a single-section save leaves the order alone.
  ASSERT_TRUE(repo.SaveConfigSection(kCtx, "MainSettings", Parse(R"({"z":1,"a":"<x>"})")));
  // The section's own key order is kept; Go's HTML escaping applies.
  EXPECT_EQ(db.QueryText("SELECT data FROM config_settings WHERE section = 'MainSettings'"),
            R"({"z":1,"a":"\u003cx\u003e"})");
  ASSERT_TRUE(repo.LoadConfigSection(kCtx, "MainSettings", dest));
  EXPECT_EQ(dest, Parse(R"({"z":1,"a":"<x>"})"));

  auto updated = repo.ConfigSectionLastUpdated(kCtx, "MainSettings");
  ASSERT_TRUE(updated.has_value());
  EXPECT_LT(Time::Now().Sub(*updated), std::chrono::minutes(1));
  EXPECT_EQ(repo.ConfigSectionLastUpdated(kCtx, "none").error(), ErrNotFound);

  // The timestamp has a space instead of T and no zone, so it is not RFC 3339 and the read must
  // fail.
  db.Exec("INSERT INTO config_settings VALUES ('cookies_encryption_salt', '\"s\"', '2024-01-01 00:00:00')");
  auto bad_time = repo.ConfigSectionLastUpdated(kCtx, "cookies_encryption_salt");
  ASSERT_FALSE(bad_time);
  EXPECT_THAT(bad_time.error().Message(), ::testing::StartsWith("db config section last updated: parse timestamp: "));

  // Stands for a caller's type mismatch: the row exists and parses, and only the decoder refuses
  // it.
  auto decode_fail = repo.LoadConfigSection(kCtx, "MainSettings", [](const json::Value&) -> Status {
    return Unexpected(errors::New("json: cannot unmarshal"));
  });
  ASSERT_FALSE(decode_fail);
  EXPECT_EQ(decode_fail.error().Message(), "db load config section MainSettings: unmarshal: json: cannot unmarshal");
}

TEST(ConfigStoreTest, FullConfigSortsKeysAndLoadsAllRows) {
  TestDB db;
  auto& repo = *db.repo;
  json::Value dest;
  // An empty table counts as not found and does not load as an empty object.
  EXPECT_EQ(repo.LoadFullConfig(kCtx, dest).error(), ErrNotFound);
  EXPECT_EQ(repo.SaveFullConfig(kCtx, json::Value()).error(), ErrInvalidInput);

  ASSERT_TRUE(repo.SaveFullConfig(kCtx, Parse(R"({"Trackers":{"b":{"y":1,"x":2},"a":[]},"MainSettings":{"k":true}})")));
  // Keys are sorted at both levels: a before b, and x before y inside b.
  EXPECT_EQ(db.QueryText("SELECT data FROM config_settings WHERE section = 'Trackers'"), R"({"a":[],"b":{"x":2,"y":1}})");
  EXPECT_EQ(db.QueryText("SELECT updated_at FROM config_settings WHERE section = 'Trackers'"),
            db.QueryText("SELECT updated_at FROM config_settings WHERE section = 'MainSettings'"));
  // This section was not part of the full save, yet the load below must return it, since loading
  // takes every row in the table.
  ASSERT_TRUE(repo.SaveConfigSection(kCtx, "log_exclusions", Parse(R"(["a"])")));

  ASSERT_TRUE(repo.LoadFullConfig(kCtx, dest));
  // Byte order puts capitals first, so log_exclusions follows Trackers.
  EXPECT_EQ(json::Marshal(dest), R"({"MainSettings":{"k":true},"Trackers":{"a":[],"b":{"x":2,"y":1}},"log_exclusions":["a"]})");

  ASSERT_TRUE(repo.SaveConfigSections(kCtx, {{"MainSettings", Parse(R"({"k":false})")}}));
  EXPECT_EQ(db.QueryText("SELECT data FROM config_settings WHERE section = 'MainSettings'"), R"({"k":false})");
  // The empty name must reject the whole batch, so the valid section x is not stored either, as
  // the count below confirms.
  EXPECT_EQ(repo.SaveConfigSections(kCtx, {{"", Parse("{}")}, {"x", Parse("{}")}}).error(), ErrInvalidInput);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM config_settings WHERE section = 'x'"), 0);
}

TEST(ConfigStoreTest, PreSaveRunsInTheSameTransaction) {
  TestDB db;
  auto& repo = *db.repo;
  const Error boom = errors::New("pre-save failed");
  auto failed = repo.SaveFullConfigWithPreSave(kCtx, Parse(R"({"A":{}})"), [&](const Context& ctx, Tx& tx) -> Status {
    // This insert succeeds before the error is returned, so the zero count below proves a rollback
    // and not just that the sections were skipped.
    POMEX_RETURN_IF_ERROR(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('cookies_encryption_salt', '1', 't')"));
    return Unexpected(boom);
  });
  ASSERT_FALSE(failed);
  // The callback's error comes back without a config prefix, so callers can compare it directly.
  EXPECT_EQ(failed.error(), boom);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM config_settings"), 0);

  ASSERT_TRUE(repo.SaveFullConfigWithPreSave(kCtx, Parse(R"({"A":{}})"), [&](const Context& ctx, Tx& tx) -> Status {
    POMEX_RETURN_IF_ERROR(tx.Exec(ctx, "INSERT INTO config_settings VALUES ('cookies_encryption_salt', '1', 't')"));
    return {};
  }));
  // One row from the callback and one for section A.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM config_settings"), 2);
}

// Each message gives the path of the object holding the repeated key, not of the key itself: for
// {"items":[{"k":1},{"k":1,"k":2}]} that is items[1]. At the root there is no path and the "at"
// part is dropped.
TEST(ConfigStoreTest, DuplicateKeysFailTheFullLoad) {
  struct Case {
    std::string data;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"a":2})", "db load full config section S: duplicate JSON object key \"a\""},
      {R"({"b":{"a":1,"a":2}})", "db load full config section S: duplicate JSON object key \"a\" at \"b\""},
      {R"({"items":[{"k":1},{"k":1,"k":2}]})",
       "db load full config section S: duplicate JSON object key \"k\" at \"items[1]\""},
      {"{} {}", "db load full config section S: multiple JSON values"},
      {"", "db load full config section S: read JSON token at \"\": EOF"},
  };
  for (const auto& c : cases) {
    // A new database per case keeps S the only row, so the error can come from no other section.
    TestDB db;
    db.Exec("INSERT INTO config_settings VALUES ('S', ?, 't')", {c.data});
    json::Value dest;
    auto err = db.repo->LoadFullConfig(kCtx, dest);
    ASSERT_FALSE(err) << c.data;
    EXPECT_EQ(err.error().Message(), c.want);
  }
  // Keys differing in case are distinct; the single-section read does not check.
  EXPECT_TRUE(validateJSONNoDuplicateObjectNames(R"({"a":1,"A":2,"n":[1,"x",null,true,{"a":{}}]})"));
  TestDB db;
  db.Exec("INSERT INTO config_settings VALUES ('S', '{\"a\":1,\"a\":2}', 't')");
  json::Value dest;
  // The same kind of text that fails the full load is accepted here.
  EXPECT_TRUE(db.repo->LoadConfigSection(kCtx, "S", dest));
}

}  // namespace
}  // namespace pomex::db
