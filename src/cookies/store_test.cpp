/*
 * Tests the cookie store against real SQLite files in a temporary folder. CookieStoreTest covers
 * the functions that take a database path: encryption, merging with older files, masking, and
 * undoing a failed delete. CookieStoreMethodsTest adds an open CookieStore with a fixed key to
 * test transactions and argument checks. The last test uses a database from a newer build and
 * expects it to be refused unchanged. Tests that store through the path-based functions must first
 * create login material, or saving fails.
 */
#include "cookies/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "db/newer_database_for_test.h"
#include "db/repository.h"
#include "db/sqlite.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"
#include "testing/temp_dir.h"

namespace pomex::cookies {
namespace {

class CookieStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the tables and closes the connection again, because the functions under test open
    // the file themselves.
    auto repo = db::OpenContext(ctx_, db_);
    ASSERT_TRUE(repo) << repo.error().Message();
    ASSERT_TRUE((*repo)->MigrateContext(ctx_));
    ASSERT_TRUE((*repo)->Close());
  }
  // An ASSERT inside a helper ends only the helper, so tests call this through
  // ASSERT_NO_FATAL_FAILURE to stop when it fails.
  void Login() { ASSERT_TRUE(authmaterial::BootstrapAuthFile(db_, "alice", "a long enough password")); }
  // Reads the write-ahead log as well as the main file, since a recent write may still be only in
  // the log. A file that does not exist adds nothing.
  std::string RawDatabase() {
    std::string all;
    for (const std::string& f : {db_, db_ + "-wal"}) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string db_ = dir_.Join("db.sqlite").string();
  Context ctx_;
};

TEST_F(CookieStoreTest, RoundTripEncrypted) {
  ASSERT_NO_FATAL_FAILURE(Login());
  const std::string secret = "Zq9SessionCookieValue";
  // Three rules in one call: the id is trimmed, the blank name is skipped, and the cookie with an
  // empty value is stored.
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, " PTP ", {{"session", secret}, {" ", "skipped"}, {"empty", ""}}));
  auto back = LoadTrackerCookieMap(&ctx_, db_, "PTP");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, (CookieMap{{"empty", ""}, {"session", secret}}));
  // The value must not appear as plain bytes on disk, which shows that it was sealed before it was
  // written.
  EXPECT_EQ(RawDatabase().find(secret), std::string::npos);
  auto http = LoadTrackerHTTPCookies(&ctx_, db_, "PTP", " example.org ");
  ASSERT_TRUE(http);
  ASSERT_EQ(http->size(), 1u);  // the empty value is dropped
  EXPECT_EQ((*http)[0].domain, "example.org");
  EXPECT_EQ((*http)[0].path, "/");
  // Ids are exact: another case is another tracker.
  EXPECT_TRUE(errors::Is(LoadTrackerCookieMap(&ctx_, db_, "ptp").error(), ErrTrackerCookiesNotFound));
  // Name and value come back trimmed, and the secure flag is lost because only name and value are
  // stored.
  web::Cookie c;
  c.name = " h ";
  c.value = " 1 ";
  c.secure = true;
  ASSERT_TRUE(SaveTrackerHTTPCookies(&ctx_, db_, "HT", {c}));
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "HT"), (CookieMap{{"h", "1"}}));
  // Saving replaces the whole set.
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "PTP", {{"other", "1"}}));
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "PTP"), (CookieMap{{"other", "1"}}));
}

// The store hands a tracker's cookie values to the masking layer as it saves and loads them, and
// takes them back when they are deleted or replaced.
TEST_F(CookieStoreTest, StoredValuesAreHeldForMasking) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "PTP", {{"session", "zqcookie00001"}, {"uid", "7"}}));
  // The short value "7" is registered too but stays readable in the output, while the long one is
  // masked.
  EXPECT_EQ(redaction::RedactValue("page: zqcookie00001 7"), "page: [REDACTED] 7");
  // Clears what the save registered, so the next check passes only if loading registers the values
  // by itself.
  redaction::ForgetSecretValues("cookies PTP");
  ASSERT_TRUE(LoadTrackerCookieMap(&ctx_, db_, "PTP"));
  EXPECT_EQ(redaction::RedactValue("page: zqcookie00001"), "page: [REDACTED]");
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "PTP", {{"session", "zqcookie00002"}}));
  // The second save replaced the held list, so the first value is no longer masked.
  EXPECT_EQ(redaction::RedactValue("zqcookie00001 zqcookie00002"), "zqcookie00001 [REDACTED]");
  ASSERT_TRUE(DeleteTrackerCookies(&ctx_, db_, "PTP"));
  EXPECT_EQ(redaction::RedactValue("zqcookie00002"), "zqcookie00002");
}

TEST_F(CookieStoreTest, OlderFilesMergeAndNoLoginMaterial) {
  // Written before any login exists: loading has to work from the file alone, while saving must
  // refuse instead of storing plain text.
  dir_.WriteFile("cookies/BTN.txt", "btn.example\tFALSE\t/\tFALSE\t0\tfile_only\tf\nbtn.example\tFALSE\t/\tFALSE\t0\tboth\tfile\n");
  auto from_files = LoadTrackerCookieMap(&ctx_, db_, "BTN");
  ASSERT_TRUE(from_files) << from_files.error().Message();
  EXPECT_EQ(from_files->size(), 2u);
  EXPECT_TRUE(errors::Is(SaveTrackerCookieMap(&ctx_, db_, "BTN", {{"a", "b"}}).error(), ErrAuthHelperUnavailable));

  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "BTN", {{"both", "db"}}));
  // "both" is in the file and in the database, and the stored value wins; "file_only" comes
  // through from the file.
  EXPECT_EQ(*LoadTrackerCookieMap(&ctx_, db_, "BTN"), (CookieMap{{"both", "db"}, {"file_only", "f"}}));

  // The only entry has an empty value, so the loader reports a file without entries. That error
  // must reach the caller in place of the plain "not found" given for tracker X, which has no file
  // at all.
  dir_.WriteFile("cookies/HDB.json", R"({"a":""})");
  auto empty = LoadTrackerCookieMap(&ctx_, db_, "HDB");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().Message().starts_with("cookies: load legacy cookie file "));
  EXPECT_TRUE(empty.error().Message().ends_with(": cookie file has no entries"));
  EXPECT_EQ(LoadTrackerCookieMap(&ctx_, db_, "X").error().Message(),
            "cookies: tracker cookies not found: no cookies found for tracker X");
  EXPECT_EQ(LoadTrackerCookieMap(&ctx_, db_, " ").error().Message(), "cookies: tracker id is required");
  EXPECT_EQ(LoadTrackerCookieMap(nullptr, db_, "X").error().Message(), "cookies: context is required");
}

// An older Netscape file may hold other sites' cookies beside the tracker's: a site's cookies are
// read for that site alone, and a file with nothing of it counts as empty, so the JSON file is read.
TEST_F(CookieStoreTest, OlderFilesGiveASiteItsOwnCookiesOnly) {
  // Two sites share the cookie name "session". Were all lines read, the map would keep only the
  // last one, so ptp.example would be sent the mail site's value.
  dir_.WriteFile("cookies/PTP.txt",
                 "ptp.example\tFALSE\t/\tFALSE\t0\tsession\tmine\n"
                 ".bank.example\tTRUE\t/\tTRUE\t0\tbank\tsecret1\n"
                 "mail.example\tFALSE\t/\tFALSE\t0\tsession\tsecret2\n");
  auto own = LoadTrackerHTTPCookies(&ctx_, db_, "PTP", "ptp.example");
  ASSERT_TRUE(own) << own.error().Message();
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ((*own)[0].name, "session");
  EXPECT_EQ((*own)[0].value, "mine");
  EXPECT_EQ((*own)[0].domain, "ptp.example");

  dir_.WriteFile("cookies/PTP.json", R"({"session":"from-json"})");
  // The .txt file has nothing for tracker.test, so the search moves on to the JSON file, whose
  // cookies take the requested domain.
  auto json = LoadTrackerHTTPCookies(&ctx_, db_, "PTP", "tracker.test");
  ASSERT_TRUE(json) << json.error().Message();
  ASSERT_EQ(json->size(), 1u);
  EXPECT_EQ((*json)[0].value, "from-json");
  EXPECT_EQ((*json)[0].domain, "tracker.test");

  // Stored cookies stand over the file's; without a JSON file, a site the file knows nothing of
  // gets the stored ones alone.
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "PTP", {{"uid", "7"}}));
  ASSERT_TRUE(std::filesystem::remove(dir_.Join("cookies/PTP.json")));
  auto stored = LoadTrackerHTTPCookies(&ctx_, db_, "PTP", "tracker.test");
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].name, "uid");
  // For ptp.example the file's "session" joins the stored "uid", making two. For tracker.test
  // above, the same file adds nothing.
  EXPECT_EQ(LoadTrackerHTTPCookies(&ctx_, db_, "PTP", "ptp.example")->size(), 2u);
}

// Cookies stored under generated login material move to the user's login once it is created.
TEST_F(CookieStoreTest, GeneratedMaterialHandsOverToUserLogin) {
  // Stores a cookie under generated material first, then creates the user's login. The load must
  // still decrypt the cookie afterwards.
  ASSERT_TRUE(authmaterial::EnsureGeneratedMaterial(db_));
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "AR", {{"sid", "v"}}));
  ASSERT_NO_FATAL_FAILURE(Login());
  auto back = LoadTrackerCookieMap(&ctx_, db_, "AR");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, (CookieMap{{"sid", "v"}}));
}

}  // namespace
}  // namespace pomex::cookies

namespace pomex::cookies {
namespace {

TEST_F(CookieStoreTest, DeleteRestoresOnFailedRemoval) {
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_TRUE(SaveTrackerCookieMap(&ctx_, db_, "PTP", {{"sid", "v"}}));
  // Has an explicit mode of 0640, so the later check shows that the permissions are restored along
  // with the contents.
  dir_.WriteFile("cookies/PTP.txt", "ptp.example\tFALSE\t/\tFALSE\t0\tf\t1\n", 0640);
  // Makes PTP.json a directory with a file inside, which rmdir refuses. By then the rows and
  // PTP.txt are already gone, so both have to be put back.
  dir_.WriteFile("cookies/PTP.json/inner", "x");
  auto st = DeleteTrackerCookies(&ctx_, db_, "PTP");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("PTP.json"), std::string::npos) << st.error().Message();
  EXPECT_EQ(dir_.ReadFile("cookies/PTP.txt"), "ptp.example\tFALSE\t/\tFALSE\t0\tf\t1\n");
  EXPECT_EQ(std::filesystem::status(dir_.Join("cookies/PTP.txt")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  EXPECT_EQ(LoadTrackerCookieMap(&ctx_, db_, "PTP")->at("sid"), "v");

  // With the obstacle gone the same call succeeds, which also shows that the failed attempt left a
  // state that can be deleted normally.
  std::filesystem::remove_all(dir_.Join("cookies/PTP.json"));
  ASSERT_TRUE(DeleteTrackerCookies(&ctx_, db_, "PTP"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("cookies/PTP.txt")));
  EXPECT_TRUE(errors::Is(LoadTrackerCookieMap(&ctx_, db_, "PTP").error(), ErrTrackerCookiesNotFound));
}

}  // namespace
}  // namespace pomex::cookies

namespace pomex::cookies {
namespace {

TEST_F(CookieStoreTest, SpecialFileCandidateNamesItsType) {
  ASSERT_NO_FATAL_FAILURE(Login());
  std::filesystem::create_directories(dir_.Join("cookies"));
  const std::string fifo = dir_.Join("cookies/PTP.txt").string();
  // A named pipe is neither file, link nor directory. Deleting must judge it by its type alone,
  // since opening a pipe to read can wait for a writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // mkfifo's mode is reduced by the umask, so chmod sets the exact bits that the expected text
  // "prw-r-----" depends on.
  ASSERT_EQ(::chmod(fifo.c_str(), 0640), 0);
  auto st = DeleteTrackerCookies(&ctx_, db_, "PTP");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("unsupported legacy cookie candidate type prw-r-----"), std::string::npos)
      << st.error().Message();
}

// Gives tests a CookieStore on its own handle. The key is passed in directly, so no login material
// is needed.
class CookieStoreMethodsTest : public CookieStoreTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, as it creates the tables that the handle opened next relies
    // on.
    CookieStoreTest::SetUp();
    auto handle = db::Handle::Open(db_);
    ASSERT_TRUE(handle) << handle.error().Message();
    auto store = NewCookieStore(*handle);
    ASSERT_TRUE(store);
    store_ = std::move(*store);
  }
  // Only the length matters to the store's check, and the same key must be used for saving and
  // reading.
  Bytes key_ = Bytes(authmaterial::kAESKeyBytes, 7);
  std::unique_ptr<CookieStore> store_;
};

TEST_F(CookieStoreMethodsTest, TransactionCommitsOrRollsBack) {
  ASSERT_TRUE(store_->SaveCookie(&ctx_, "PTP", "sid", "v1", key_));
  // The callback deletes the row and then fails. Finding "v1" afterwards proves the delete was
  // rolled back, and the exact message shows that the callback's error is passed on unwrapped.
  auto failed = store_->RunInTransaction(&ctx_, [&](db::Executor* tx) -> Status {
    POMEX_RETURN_IF_ERROR(store_->DeleteAllTrackerCookiesTx(&ctx_, tx, "PTP"));
    return Unexpected(errors::New("callback failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "callback failed");
  EXPECT_EQ(*store_->GetAllTrackerCookies(&ctx_, "PTP", key_), (CookieMap{{"sid", "v1"}}));

  // Delete and insert share one transaction, so reading "v2" shows that both were committed
  // together.
  ASSERT_TRUE(store_->RunInTransaction(&ctx_, [&](db::Executor* tx) -> Status {
    POMEX_RETURN_IF_ERROR(store_->DeleteAllTrackerCookiesTx(&ctx_, tx, "PTP"));
    return store_->SaveCookieTx(&ctx_, tx, "PTP", "sid", "v2", key_);
  }));
  EXPECT_EQ(*store_->GetAllTrackerCookies(&ctx_, "PTP", key_), (CookieMap{{"sid", "v2"}}));
  ASSERT_TRUE(store_->DeleteAllTrackerCookies(&ctx_, "PTP"));
  EXPECT_TRUE(store_->GetAllTrackerCookies(&ctx_, "PTP", key_)->empty());
}

TEST_F(CookieStoreMethodsTest, MissingArgumentsAreRejected) {
  struct Case {
    Status got;
    std::string want;
  };
  // The calls run while this table is being built, and each is turned away by an argument check
  // before it reaches the database. The exact texts matter because they name the method that
  // refused.
  const std::vector<Case> cases = {
      {store_->RunInTransaction(nullptr, [](db::Executor*) -> Status { return {}; }),
       "RunInTransaction: context is required"},
      {store_->RunInTransaction(&ctx_, nullptr), "RunInTransaction: callback is required"},
      {store_->DeleteAllTrackerCookies(nullptr, "PTP"), "DeleteAllTrackerCookies: context is required"},
      {store_->DeleteAllTrackerCookiesTx(&ctx_, nullptr, "PTP"), "DeleteAllTrackerCookiesTx: transaction is required"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.want;
    EXPECT_EQ(c.got.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace pomex::cookies

namespace pomex::cookies {
namespace {

// The store opens the database through the same check as the program: a database of a newer
// build is neither read nor written, and its folder stays as it was.
TEST(CookieStoreNewerDatabaseTest, RefusedUntouched) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  db::testutil::WriteNewerDatabase(db);
  // Taken after the database is written and before the first call, so any file added or changed by
  // a refused call would show in the comparison.
  const auto before = db::testutil::FolderState(dir.Path());
  const Context ctx;
  const std::string refused = "cookies: open db: db open: " + std::string(db::testutil::kNewerDatabaseRefusal);
  EXPECT_EQ(SaveTrackerCookieMap(&ctx, db, "PTP", {{"sid", "v"}}).error().Message(), refused);
  // A refused database is not treated like missing login material, so loading returns the refusal
  // and does not go on to the cookie files.
  EXPECT_EQ(LoadTrackerCookieMap(&ctx, db, "PTP").error().Message(), refused);
  EXPECT_EQ(db::testutil::FolderState(dir.Path()), before);
}

}  // namespace
}  // namespace pomex::cookies
