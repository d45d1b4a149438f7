/*
 * Checks opening a SQLite repository, retrying busy writes and wording refused ones, mostly
 * against real files in temporary folders. The open tests follow a path through folder creation,
 * the hold on the data root, file modes and the journal mode, and look at what is left on disk and
 * in the log. The retry tests hand in their own attempts and mostly their own sleeper, while the
 * write tests meet a real lock held by a second handle. Log lines and error texts are compared
 * literally, so rewording either in the code under test breaks tests here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/format.h"
#include "db/dataroot.h"
#include "db/repository.h"
#include "db/test_util.h"
#include "paths/instance.h"
#include "testing/lock_holder.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::RecordingLogger;
using testutil::TestDB;

using testutil::kCtx;

// Gives an empty string when the query yields no row, which matches no mode the callers expect.
// The cursor is local, so the repository's connection is free again on return.
std::string JournalMode(SQLiteRepository& repo) {
  auto rows = repo.RawDB()->Query(kCtx, "PRAGMA journal_mode");
  EXPECT_TRUE(rows.has_value());
  if (!rows || !rows->Next()) return {};
  return rows->Text(0);
}

TEST(OpenTest, FilePathUsesWALAndCreatesPrivateFolder) {
  testing::TempDir dir;
  // Two folder levels are missing, so the open has to make both before SQLite can make the file.
  const std::string path = dir.Join("nested/deeper/db.sqlite").string();
  auto logger = std::make_shared<RecordingLogger>();
  auto repo = OpenWithLoggerContext(kCtx, path, logger);
  ASSERT_TRUE(repo.has_value()) << repo.error().Message();
  EXPECT_EQ((*repo)->DBPath(), path);
  EXPECT_EQ(JournalMode(**repo), "wal");
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("nested/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The whole log is compared: opening a file logs this single line, as the journal mode is logged
  // just for in-memory databases.
  EXPECT_THAT(logger->Lines(), ElementsAre("DEBUG db: opening sqlite at " + path));

  {
    auto fk = (*repo)->RawDB()->Query(kCtx, "PRAGMA foreign_keys");
    ASSERT_TRUE(fk.has_value() && fk->Next());
    EXPECT_EQ(fk->Int(0), 1);
  }
  {
    // A cursor holds the one connection until it goes away.
    auto bt = (*repo)->RawDB()->Query(kCtx, "PRAGMA busy_timeout");
    ASSERT_TRUE(bt.has_value() && bt->Next());
    EXPECT_EQ(bt->Int(0), 5000);
  }

  ASSERT_TRUE((*repo)->Close());
  EXPECT_EQ(logger->Lines().back(), "INFO db: closing sqlite");
  // A closed repository refuses work.
  auto err = (*repo)->Migrate();
  ASSERT_FALSE(err);
  // The handle pointer stays set after Close, so it is the closed() test in checkOpen that stops
  // Migrate. Its error comes back unwrapped, which is why plain equality works.
  EXPECT_EQ(err.error(), ErrNotInitialized);
}

// A failed stat leaves the zeroed struct, so the mode returned is 0 and a comparison with 0600
// fails as well.
mode_t FileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The database and its -wal and -shm files are private, for a fresh database and for files an
// earlier version left readable to others.
TEST(OpenTest, DatabaseFilesArePrivate) {
  testing::TempDir dir;
  const std::string path = dir.Join("db.sqlite").string();
  const std::string files[] = {path, path + "-wal", path + "-shm"};
  // Under this mask a file asked for with 0644 stays readable by everyone, so a mode of 0600 has
  // to come from the open itself. The mask belongs to the whole process, hence the saved old
  // value.
  const mode_t old_umask = ::umask(022);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing files" : "fresh database");
    if (existing) {
      // All three files have to be there in the second round, or chmod fails; the renames at the
      // end of the first round put them back.
      for (const auto& f : files) ASSERT_EQ(chmod(f.c_str(), 0644), 0) << f;
    }
    auto repo = OpenContext(kCtx, path);
    ASSERT_TRUE(repo.has_value()) << repo.error().Message();
    ASSERT_TRUE((*repo)->Migrate());
    // The second round opens the same database, where this table may already exist.
    ASSERT_TRUE((*repo)->RawDB()->Exec(kCtx, "CREATE TABLE IF NOT EXISTS t (v TEXT)"));
    ASSERT_TRUE((*repo)->RawDB()->Exec(kCtx, "INSERT INTO t (v) VALUES ('x')"));
    // Looked at while the repository is open, because closing the last connection normally folds
    // the WAL into the database and deletes both side files.
    for (const auto& f : files) EXPECT_EQ(FileMode(f), 0600u) << f;
    if (!existing) {
      // Keep the side files for the next round, as a process that ended without closing would.
      for (const auto& f : files) std::filesystem::copy_file(f, f + ".keep");
    }
    ASSERT_TRUE((*repo)->Close());
    if (!existing) {
      // Close has removed the side files and may have changed the main one. Renaming all three
      // copies back restores a matching set, so the WAL still belongs to its database.
      for (const auto& f : files) std::filesystem::rename(f + ".keep", f);
    }
  }
  ::umask(old_umask);
}

// Device and inode together name a file whatever its path. While a connection still has a deleted
// file open, its inode is not reused, so a file made anew at that path compares unequal.
struct FileID {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileID&) const = default;
};

// A missing file gives nullopt, which differs from every recorded identity, so a deleted file
// fails the comparison like a replaced one.
std::optional<FileID> IDOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileID{st.st_dev, st.st_ino};
}

// Other connections of this process (the tracker stores open their own) leave the first one its
// locks on the file. Without them, another program's connection takes the database for unused
// when it closes: it folds the WAL into the file and deletes -wal and -shm under the first, whose
// later writes then reach no one.
TEST(OpenTest, OtherConnectionsKeepTheFirstOnesLocks) {
  POMEX_REQUIRE_TOOL(sqlite3, "sqlite3");
  struct Case {
    std::string name;
    bool fresh_file;   // the first connection made the database file
    bool keep_second;  // the second connection stays open while the other program runs
  };
  for (const Case& c : {Case{"second closed", false, false}, Case{"second kept open", false, true},
                        Case{"fresh file, second closed", true, false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.Join("db.sqlite").string();
    // The seed leaves an existing database behind, so the first connection does not create the
    // file. Without it, createPrivateDBFile makes the file and closes its descriptor before the
    // library opens it.
    if (!c.fresh_file) {
      auto seed = OpenContext(kCtx, path);
      ASSERT_TRUE(seed.has_value()) << seed.error().Message();
      ASSERT_TRUE((*seed)->Close());
    }
    auto first = OpenContext(kCtx, path);
    ASSERT_TRUE(first.has_value()) << first.error().Message();
    ASSERT_TRUE((*first)->RawDB()->Exec(kCtx, "CREATE TABLE t (v TEXT)"));
    // A committed write brings the -wal and -shm files into being, and their identities are
    // recorded next.
    ASSERT_TRUE((*first)->RawDB()->Exec(kCtx, "INSERT INTO t (v) VALUES ('a')"));
    const auto wal = IDOf(path + "-wal");
    const auto shm = IDOf(path + "-shm");
    ASSERT_TRUE(wal && shm);

    // This open finds a -wal with its -shm, so the schema check reads the database through a
    // separate mode=ro handle and closes it, all while the first connection is in use.
    auto second = OpenContext(kCtx, path);
    ASSERT_TRUE(second.has_value()) << second.error().Message();
    ASSERT_TRUE((*second)->RawDB()->Exec(kCtx, "SELECT COUNT(*) FROM t"));
    if (!c.keep_second) {
      ASSERT_TRUE((*second)->Close());
    }

    // A separate process is needed: POSIX locks do not conflict between connections of one
    // process. The tool closes its connection on exit, which is the moment it would delete the
    // side files.
    ProcessResult other;
    testing::RunToolOk({sqlite3, path, "SELECT COUNT(*) FROM t;"}, &other);
    EXPECT_EQ(other.stdout_text, "1\n");
    EXPECT_EQ(IDOf(path + "-wal"), wal) << "the other program deleted the first one's WAL";
    EXPECT_EQ(IDOf(path + "-shm"), shm) << "the other program deleted the first one's shared memory";

    // Had the WAL been deleted, this row would go to a file without a name and the tool would
    // still count 1.
    ASSERT_TRUE((*first)->RawDB()->Exec(kCtx, "INSERT INTO t (v) VALUES ('b')"));
    testing::RunToolOk({sqlite3, path, "SELECT COUNT(*) FROM t;"}, &other);
    EXPECT_EQ(other.stdout_text, "2\n") << "the first connection's write was lost";
  }
}

// While this program holds its data root, a database in a data root that another program holds
// is refused before anything is made there.
TEST(OpenTest, DatabaseInADataRootHeldByAnotherProgram) {
  testing::TempDir dir;
  auto ours = paths::DataRootLock::Take(dir.Join("ours/db.sqlite").string());
  ASSERT_TRUE(ours.has_value()) << ours.error().Message();
  // The address in the lock file is what the refusal below quotes.
  dir.WriteFile("theirs/pomex.lock", "http://127.0.0.1:40500\n");
  testing::LockHolder theirs(dir.Join("theirs/pomex.lock"));

  auto refused = OpenContext(kCtx, dir.Join("theirs/db.sqlite").string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(),
            "db open: pomex is already running for this data root at http://127.0.0.1:40500");
  EXPECT_TRUE(errors::Is(refused.error(), paths::ErrAlreadyRunning));
  // The root is checked before createPrivateDBFile runs, so a refused open leaves no empty
  // database behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("theirs/db.sqlite")));

  auto own = OpenContext(kCtx, dir.Join("ours/db.sqlite").string());
  ASSERT_TRUE(own.has_value()) << own.error().Message();
  theirs.Kill();
  auto freed = OpenContext(kCtx, dir.Join("theirs/db.sqlite").string());
  ASSERT_TRUE(freed.has_value()) << freed.error().Message();
  // Both roots are now held: the one taken at the start and the one added by the open that
  // succeeded after the other program was killed.
  EXPECT_EQ((*ours)->Roots().size(), 2u);
}

TEST(OpenTest, InMemoryForms) {
  struct Case {
    std::string path;
    bool memory;
  };
  // Blanks around the path and letter case are ignored, but a "file:" path counts as memory only
  // with mode=memory in it. So "file::memory:" is false although SQLite keeps it in memory, and
  // "memory.db" is an ordinary file name.
  for (const Case& c : {Case{":memory:", true}, Case{" :memory: ", true}, Case{"file:mem1?mode=memory", true},
                        Case{"FILE:mem2?MODE=MEMORY", true}, Case{"file::memory:", false},
                        Case{"/tmp/x.db", false}, Case{"memory.db", false}}) {
    EXPECT_EQ(isMemorySQLitePath(c.path), c.memory) << c.path;
  }

  auto logger = std::make_shared<RecordingLogger>();
  auto repo = OpenWithLoggerContext(kCtx, ":memory:", logger);
  ASSERT_TRUE(repo.has_value()) << repo.error().Message();
  // No file stands behind the repository, so its path is empty; withWriteWords then returns errors
  // unchanged instead of asking about a file system.
  EXPECT_EQ((*repo)->DBPath(), "");
  EXPECT_EQ(JournalMode(**repo), "memory");
  EXPECT_THAT(logger->Lines(), ElementsAre("DEBUG db: opening sqlite at :memory:",
                                           "DEBUG db: sqlite journal_mode is memory for in-memory database"));
  ASSERT_TRUE((*repo)->Migrate());

  auto uri = OpenContext(kCtx, "file:pomexmem?mode=memory");
  ASSERT_TRUE(uri.has_value()) << uri.error().Message();
  EXPECT_EQ((*uri)->DBPath(), "");
}

TEST(OpenTest, DatabaseWithoutWALFailsAndClosesEverything) {
  // An in-memory database named without mode=memory must switch to WAL like a file, and cannot.
  auto repo = OpenContext(kCtx, "file::memory:");
  ASSERT_FALSE(repo.has_value());
  EXPECT_EQ(repo.error().Message(), "db pragma journal_mode: expected WAL, got memory");
}

TEST(OpenTest, EmptyPathOpensDefaultDatabase) {
  testing::TempDataRoot root;
  auto env = root.UseAsDefault();
  // With the root gone, the open has to create the default folder again, and with private
  // permissions.
  std::filesystem::remove_all(root.Root());
  auto repo = OpenContext(kCtx, "");
  ASSERT_TRUE(repo.has_value()) << repo.error().Message();
  EXPECT_EQ((*repo)->DBPath(), root.DBPath().string());
  struct stat st {};
  ASSERT_EQ(stat(root.Root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(root.DBPath()));
}

TEST(OpenTest, UnusableFolderFailsWithPathError) {
  testing::TempDir dir;
  // A regular file stands where the path needs a folder, so resolvePath fails before the library
  // is called.
  dir.WriteFile("file", "x");
  auto repo = OpenContext(kCtx, dir.Join("file/db.sqlite").string());
  ASSERT_FALSE(repo.has_value());
  EXPECT_THAT(repo.error().Message(), HasSubstr("db path: database: create root dir: "));
}

TEST(OpenTest, FileTheLibraryRefusesFailsAtOpen) {
  testing::TempDir dir;
  // A folder in place of the database passes the schema check, which skips anything but regular
  // files, and the failed exclusive create is ignored. The library's open is thus the first step
  // to report it.
  std::filesystem::create_directory(dir.Join("db.sqlite"));
  auto repo = OpenContext(kCtx, dir.Join("db.sqlite").string());
  ASSERT_FALSE(repo.has_value());
  EXPECT_EQ(repo.error().Message(), "db open: unable to open database file");
}

// The text is the same for every code, so the cases below differ in the code alone.
Error BusyError(int code = kSQLiteBusy) { return errors::Make<SQLiteError>(code, "database is locked"); }

struct RetryRun {
  std::vector<std::chrono::milliseconds> waits;
  int attempts = 0;
  RecordingLogger logger;
};

TEST(RetryBusyTest, BusyTwiceThenSuccess) {
  RetryRun run;
  Status result = retryBusyContext(
      kCtx, run.logger, "save thing",
      [&]() -> Status {
        ++run.attempts;
        // Wrapped on purpose: the busy test has to find the SQLite error beneath other errors.
        if (run.attempts < 3) return Unexpected(Errorf("wrapped: %w", BusyError()));
        return {};
      },
      [&](const Context&, std::chrono::milliseconds d) -> Status {
        run.waits.push_back(d);
        return {};
      });
  EXPECT_TRUE(result);
  EXPECT_EQ(run.attempts, 3);
  // The wait is the step times the attempt number: 50 ms after the first attempt, 100 ms after the
  // second. The third succeeds, so nothing is waited for after it.
  EXPECT_THAT(run.waits, ElementsAre(std::chrono::milliseconds(50), std::chrono::milliseconds(100)));
  EXPECT_THAT(run.logger.Lines(), ElementsAre("INFO db: save thing busy, retrying (1/3)",
                                              "INFO db: save thing busy, retrying (2/3)"));
}

TEST(RetryBusyTest, OutcomesByErrorKind) {
  struct Case {
    std::string name;
    Error err;
    int want_attempts;
    bool busy;
  };
  const Error constraint = errors::Make<SQLiteError>(2067, "UNIQUE constraint failed: t.id");
  // 517 is an extended code: 517 = 2 * 256 + 5, and its low byte 5 is SQLite's plain busy code, so
  // it has to be retried like one.
  for (const Case& c : {
           Case{"busy", BusyError(), 3, true},
           Case{"locked", BusyError(kSQLiteLocked), 3, true},
           Case{"busy snapshot", BusyError(517), 3, true},
           Case{"constraint", constraint, 1, false},
           Case{"plain", errors::New("boom"), 1, false},
       }) {
    RetryRun run;
    // The sleeper returns at once, so the busy cases run through their attempts without real
    // waiting.
    Status result = retryBusyContext(
        kCtx, run.logger, "op",
        [&]() -> Status {
          ++run.attempts;
          return Unexpected(c.err);
        },
        [&](const Context&, std::chrono::milliseconds) -> Status { return {}; });
    ASSERT_FALSE(result) << c.name;
    // The last error comes back as it was, even after the attempts are used up; naming the
    // operation is left to callers such as execWrite.
    EXPECT_EQ(result.error(), c.err) << c.name;
    EXPECT_EQ(run.attempts, c.want_attempts) << c.name;
    EXPECT_EQ(IsBusyError(result.error()), c.busy) << c.name;
    if (c.busy) {
      EXPECT_THAT(run.logger.LinesWith("WARN"),
                  ElementsAre("WARN db: op busy lock persisted after 3 attempts; returning retry exhaustion"));
    } else {
      EXPECT_TRUE(run.logger.Lines().empty()) << c.name;
    }
  }
  EXPECT_FALSE(IsBusyError(Error()));
  EXPECT_TRUE(IsBusyError(Errorf("db x: %w", Errorf("inner: %w", BusyError()))));
}

TEST(RetryBusyTest, CancelledContext) {
  auto [ctx, cancel] = WithCancel(kCtx);
  cancel();
  RecordingLogger logger;
  int attempts = 0;
  Status result = retryBusyContext(ctx, logger, "op", [&]() -> Status {
    ++attempts;
    return {};
  });
  ASSERT_FALSE(result);
  // The context is checked before each attempt, so a cancelled one never reaches the database.
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(result.error().Message(), "db: retry busy context canceled: context canceled");
  EXPECT_TRUE(errors::Is(result.error(), ErrCanceled));

  // Cancelled while waiting between attempts.
  auto [ctx2, cancel2] = WithCancel(kCtx);
  // No sleeper is given, so the real SleepContext runs. The attempt cancels the context and
  // reports busy, and the wait that follows ends the loop with the context's error in place of the
  // busy one.
  result = retryBusyContext(ctx2, logger, "op", [&, cancel2 = cancel2]() -> Status {
    cancel2();
    return Unexpected(BusyError());
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "context canceled: context canceled");
}

// Another handle on the same file holds the write lock.
struct LockedDB {
  TestDB db;
  std::shared_ptr<Handle> other;
  // Declared last and so destroyed first: the connection goes before its handle, and both go
  // before the database.
  std::optional<Conn> lock;

  LockedDB() {
    auto opened = Handle::Open(db.path);
    EXPECT_TRUE(opened.has_value());
    other = *opened;
    auto conn = other->Acquire(kCtx);
    EXPECT_TRUE(conn.has_value());
    lock.emplace(std::move(*conn));
    // IMMEDIATE takes the write lock at once; a plain BEGIN would leave it free until the first
    // write.
    EXPECT_TRUE(lock->Exec(kCtx, "BEGIN IMMEDIATE"));
    // No need to wait five seconds per attempt here.
    db.Exec("PRAGMA busy_timeout = 0");
  }
  // Call at most once: the connection is gone afterwards, and the optional must still hold it for
  // the rollback.
  void Release() {
    EXPECT_TRUE(lock->Exec(kCtx, "ROLLBACK"));
    lock.reset();
  }
};

TEST(WriteHelpersTest, WriteMeetingLockedDatabaseRetriesThenFails) {
  LockedDB locked;
  auto& repo = *locked.db.repo;
  auto result = repo.execWrite(kCtx, "save config section",
                               "INSERT INTO config_settings (section, data, updated_at) VALUES ('a', '{}', 'x')");
  ASSERT_FALSE(result);
  EXPECT_TRUE(IsBusyError(result.error()));
  // Busy is not among the codes dbWriteRefusal rewords, so the library's text follows the
  // operation unchanged.
  EXPECT_EQ(result.error().Message(), "db save config section: database is locked");
  EXPECT_THAT(locked.db.logger->LinesWith("INFO db: save"),
              ElementsAre("INFO db: save config section busy, retrying (1/3)",
                          "INFO db: save config section busy, retrying (2/3)"));
  EXPECT_EQ(locked.db.logger->LinesWith("WARN").size(), 1u);

  int calls = 0;
  Status tx = repo.withWriteTx(kCtx, "two rows", [&](Tx& t) -> Status {
    ++calls;
    POMEX_RETURN_IF_ERROR(t.Exec(kCtx, "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('A', 'x')"));
    POMEX_RETURN_IF_ERROR(t.Exec(kCtx, "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('B', 'x')"));
    return {};
  });
  ASSERT_FALSE(tx);
  EXPECT_TRUE(IsBusyError(tx.error()));
  // The function ran in each attempt, so beginning the transaction succeeded and the first insert
  // met the lock. A function given to withWriteTx must therefore bear being run again from the
  // start.
  EXPECT_EQ(calls, 3);

  locked.Release();
  EXPECT_EQ(locked.db.QueryInt("SELECT COUNT(*) FROM tracker_timestamps"), 0);
  EXPECT_EQ(locked.db.QueryInt("SELECT COUNT(*) FROM config_settings"), 0);
  // With the lock gone the same write goes through.
  EXPECT_TRUE(repo.execWrite(kCtx, "save", "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('A', 'x')"));
}

TEST(WriteHelpersTest, FailedTransactionsLeaveNothing) {
  TestDB db;
  auto& repo = *db.repo;
  Status failed = repo.withWriteTx(kCtx, "fn fails", [&](Tx& t) -> Status {
    POMEX_RETURN_IF_ERROR(t.Exec(kCtx, "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('A', 'x')"));
    return Unexpected(errors::New("boom"));
  });
  ASSERT_FALSE(failed);
  // An error from the function keeps its own words, unlike begin and commit errors, which get the
  // operation's name.
  EXPECT_EQ(failed.error().Message(), "boom");

  // A deferred foreign key is checked only at commit.
  db.Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  db.Exec("CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  Status commit = repo.withWriteTx(kCtx, "orphan", [&](Tx& t) -> Status {
    // This row is valid by itself, so its absence afterwards shows that the failed commit undid
    // the whole transaction.
    POMEX_RETURN_IF_ERROR(t.Exec(kCtx, "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('B', 'x')"));
    // No parent has id 42, yet the insert passes because the key is deferred.
    POMEX_RETURN_IF_ERROR(t.Exec(kCtx, "INSERT INTO child (pid) VALUES (42)"));
    return {};
  });
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().Message(), "db orphan commit: FOREIGN KEY constraint failed");
  // Covers both failures above: neither 'A' from the failing function nor 'B' from the failing
  // commit remains.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM tracker_timestamps"), 0);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM child"), 0);

  // A constraint failure is not retried and names the operation.
  db.Exec("INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('C', 'x')");
  auto dup = repo.execWrite(kCtx, "dup", "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES ('C', 'y')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "db dup: UNIQUE constraint failed: tracker_timestamps.tracker");
  // A retry would have logged an INFO line with this operation's name.
  EXPECT_TRUE(db.logger->LinesWith("INFO db: dup").empty());
}

TEST(DataRootTest, SubdirsUnderTheDatabaseFolder) {
  testing::TempDir dir;
  const std::string db_path = dir.Join("root/db.sqlite").string();
  auto sub = Subdir(db_path, "cache");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(*sub, dir.Join("root/cache").string());
  EXPECT_TRUE(std::filesystem::is_directory(*sub));
  auto cookie = CookiePath(db_path, "PTP.txt");
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(*cookie, dir.Join("root/cookies/PTP.txt").string());
  // CookiePath names the file without making it, whereas Subdir above makes its folder.
  EXPECT_FALSE(std::filesystem::exists(*cookie));
  auto folder = CookiePath(db_path, "");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, dir.Join("root/cookies").string());

  testing::TempDataRoot root;
  auto env = root.UseAsDefault();
  // An in-memory database has no folder of its own, so the default root is used.
  auto def = RootDir(":memory:");
  ASSERT_TRUE(def.has_value());
  EXPECT_EQ(*def, root.Root().string());
}

}  // namespace
}  // namespace pomex::db

namespace pomex::db {
namespace {

// A write the library could not make is worded by the file system it failed on; the library's
// own words follow.
TEST(OpenTest, WritesTheFileSystemRefusedAreNamedForWhatTheyAre) {
  struct Case {
    std::string name;
    int code;
    bool readOnly, noRoom;
    std::string words;
  };
  // The library's text is the same throughout, so code and flags alone decide. Code 13 means no
  // room even with both flags false, 10 needs a flag to be reworded, and 19 is not one of the
  // write codes, so it stays as it is even on a read-only file system.
  const Case cases[] = {
      {"read-only", 10, true, false,
       "pomex cannot write to its data root: write /data/db.sqlite: read-only file system (disk I/O error)"},
      {"no room", 10, false, true, "the disk is full: write /data/db.sqlite: no space left on device (disk I/O error)"},
      {"full", 13, false, false, "the disk is full: write /data/db.sqlite: no space left on device (disk I/O error)"},
      {"an I/O error with room", 10, false, false, "disk I/O error"},
      {"not a write", 19, true, false, "disk I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = Errorf("db ping: %w", errors::Make<SQLiteError>(c.code, "disk I/O error"));
    // The flags are passed in directly, so no read-only or full file system is needed; in use,
    // withWriteWords takes them from statvfs.
    const Error worded = dbWriteRefusal(errors::Make<SQLiteError>(c.code, "disk I/O error"), "/data/db.sqlite", c.readOnly, c.noRoom);
    EXPECT_EQ(worded.Message(), c.words);
    // Found beneath the steps' prefixes too.
    EXPECT_EQ(dbWriteRefusal(err, "/data/db.sqlite", c.readOnly, c.noRoom).Message() != err.Message(),
              c.words != "disk I/O error");
  }
}

}  // namespace
}  // namespace pomex::db
