/*
 * Checks how a start decides and how it fails: what the arguments mean, where the front-end files
 * come from, and what the user and the data root are left with when a step refuses. The start-up
 * tests pass RunWithContext a fake shell and hand-made steps, then compare the returned error,
 * what a bound call answers and what the shell journalled. The asset tests depend on the
 * process-wide working folder and add files step by step, so their assertions must stay in order.
 * The last test covers the text shown for a refusal.
 */
#include "guiapp/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "db/migrate.h"
#include "db/newer_database_for_test.h"
#include "paths/dataroot.h"
#include "paths/instance.h"
#include "platform/assets.h"
#include "platform/fake/fake_shell.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

// An empty path does not mean the flag was absent: "-config=" gives "" with explicit_ true, while
// no arguments give "" with false. Parsing stops at the first argument that is not a flag, so the
// "-config x" after "rest" is left alone.
TEST(ParseCommandLine, ConfigFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    bool explicit_;
    std::optional<int> exit;
  } cases[] = {
      {{}, "", false, std::nullopt},
      {{"-config", "/a.yaml"}, "/a.yaml", true, std::nullopt},
      {{"-config=/b.yaml"}, "/b.yaml", true, std::nullopt},
      {{"-config="}, "", true, std::nullopt},
      {{"--config", "c"}, "c", true, std::nullopt},
      {{"-config"}, "", false, 2},
      {{"-other"}, "", false, 2},
      {{"-h"}, "", false, 0},
      {{"-help"}, "", false, 0},
      {{"rest", "-config", "x"}, "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    CommandLine got = ParseCommandLine(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.configPath, c.path) << label;
    EXPECT_EQ(got.configExplicit, c.explicit_) << label;
    EXPECT_EQ(got.exitStatus, c.exit) << label;
    // Help (0) and bad usage (2) must both carry the usage text; the message of a row that goes on
    // is not checked.
    if (c.exit) {
      EXPECT_NE(got.message.find("Path to config file"), std::string::npos) << label;
    }
  }
}

// The tests declare this after their TempDir, so it is destroyed first and the process has left
// the folder before TempDir's destructor runs.
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// The second candidate is written before the first, so each step can show a change: nothing found,
// then "second" by fallback, then "first" taking over while the other file still exists.
TEST(ResolveAssets, CallerTreeThenDiskCandidatesInOrder) {
  pomex::testing::TempDir dir;
  WorkingDir cwd(dir.Path());
  EXPECT_EQ(ResolveAssets(nullptr).error().Message(), "gui assets not found: build gui/frontend and retry");

  auto given = std::make_shared<platform::DirectoryAssets>("/nonexistent");
  // This compares shared pointers, so the very object passed in must come back, even though its
  // folder does not exist.
  EXPECT_EQ(ResolveAssets(given).value(), given) << "a given tree is taken unchecked";

  dir.WriteFile("frontend/dist/index.html", "second");
  Result<std::shared_ptr<const platform::Assets>> got = ResolveAssets(nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)->ReadFile("index.html").value(), "second");

  dir.WriteFile("gui/frontend/dist/index.html", "first");
  got = ResolveAssets(nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)->ReadFile("index.html").value(), "first");
}

// One tree object serves all three steps while files are added beneath it, so the choice has to
// depend on what the tree holds at each call.
TEST(ResolveAssets, EmbeddedTreeBeforeDisk) {
  pomex::testing::TempDir dir;
  WorkingDir cwd(dir.Path());
  dir.WriteFile("gui/frontend/dist/index.html", "disk");
  dir.WriteFile("embedded/.keep", "");
  auto placeholder = std::make_shared<platform::DirectoryAssets>(dir.Join("embedded"));
  EXPECT_EQ(ResolveAssets(nullptr, placeholder).value()->ReadFile("index.html").value(), "disk")
      << "a placeholder-only embedding falls back to disk";

  dir.WriteFile("embedded/index.html", "root");
  EXPECT_EQ(ResolveAssets(nullptr, placeholder).value()->ReadFile("index.html").value(), "root");
  // With index.html both at the top and under assets/, the assets/ folder wins, so the same name
  // now reads "sub" instead of "root".
  dir.WriteFile("embedded/assets/index.html", "sub");
  EXPECT_EQ(ResolveAssets(nullptr, placeholder).value()->ReadFile("index.html").value(), "sub");
}

TEST(RunWithContext, FailuresCarryTheirPrefixes) {
  pomex::testing::TempDir dir;
  auto shell = std::make_shared<platform::fake::FakeShell>();
  auto tree = std::make_shared<platform::DirectoryAssets>(dir.Path().string());
  StartupSteps steps;
  steps.bootstrap = [](const Context&, std::string_view, bool) -> Result<BootstrapResult> {
    return Unexpected(errors::New("config: broken"));
  };
  steps.newCore = [](const Context&, const config::Config&, std::shared_ptr<logging::Logger>,
                     std::shared_ptr<db::SQLiteRepository>) -> Result<std::shared_ptr<api::Core>> {
    return Unexpected(errors::New("unused"));
  };
  std::string answer;
  // The callback plays the front end: it waits for the failed start to close the window and only
  // then makes a bound call. The 30 seconds are a ceiling that turns a hang into a failure.
  shell->SetWhileRunning([&] {
    EXPECT_TRUE(shell->WaitClosed(std::chrono::seconds(30))) << "a failed start closes the window";
    std::string out;
    Status called = shell->Call("GetLogExclusions", "[]", out);
    // "answered" differs from the expected error text, so a call that wrongly succeeds fails the
    // comparison below.
    answer = called ? "answered" : called.error().Message();
  });
  Status ran = RunWithContext(Context::Background(), shell, tree, "", false, steps);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().Message(), "gui: config: broken");
  EXPECT_EQ(answer, "gui: config: broken") << "calls answer the start's failure";

  // Steps with no functions set are turned down with a message of their own, without the "gui: "
  // prefix that a failing bootstrap gets.
  StartupSteps incomplete;
  EXPECT_EQ(RunWithContext(Context::Background(), shell, tree, "", false, incomplete).error().Message(),
            "guiapp: start-up steps are incomplete");
}

// A database of a newer build is refused before the window serves: no address goes out, the
// refusal is shown in a dialog, and the data root keeps what it held (the lock the start takes
// aside), byte for byte and mode for mode where no -shm index is there to be read.
TEST(RunWithContext, NewerDatabaseIsRefusedBeforeAnythingServes) {
  using db::testutil::NewerSteps;
  for (const NewerSteps where : {NewerSteps::kInFile, NewerSteps::kInWAL, NewerSteps::kInWALWithoutIndex}) {
    SCOPED_TRACE(static_cast<int>(where));
    pomex::testing::TempDataRoot root;
    auto env = root.UseAsDefault();
    db::testutil::WriteNewerDatabase(root.DBPath(), where);
    // SQLite readers may write to an existing -shm index, so the strict comparison is dropped for
    // the case that has one.
    const bool whole = where != NewerSteps::kInWAL;
    // The snapshot must come after the database is written and before the run, or the comparison
    // would include the test's own setup.
    auto before = db::testutil::FolderState(root.Root(), whole);
    auto shell = std::make_shared<platform::fake::FakeShell>();
    auto tree = std::make_shared<platform::DirectoryAssets>(root.Root().string());
    StartupSteps steps;
    steps.holdDataRoot = [] { return paths::DataRootLock::Take(""); };
    steps.bootstrap = [&](const Context&, std::string_view, bool) -> Result<BootstrapResult> {
      // Bootstrap comes after the database check, so reaching it is itself the failure; the error
      // returned next just ends the run.
      ADD_FAILURE() << "the start went on over a refused database";
      return Unexpected(errors::New("unused"));
    };
    steps.newCore = [](const Context&, const config::Config&, std::shared_ptr<logging::Logger>,
                       std::shared_ptr<db::SQLiteRepository>) -> Result<std::shared_ptr<api::Core>> {
      return Unexpected(errors::New("unused"));
    };
    Status ran = RunWithContext(Context::Background(), shell, tree, "", false, steps);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().Message(), "db open: " + std::string(db::testutil::kNewerDatabaseRefusal));
    EXPECT_EQ(shell->journal(), std::vector<std::string>{"message"}) << "the window never ran";
    ASSERT_EQ(shell->messages().size(), 1u);
    EXPECT_EQ(shell->messages()[0].message, db::testutil::kNewerDatabaseRefusal);
    auto after = db::testutil::FolderState(root.Root(), whole);
    // Erasing does two jobs: the count of 1 proves that the lock file was made, and its removal
    // lets the rest equal the earlier snapshot.
    EXPECT_EQ(after.erase(std::string(paths::kInstanceLockFileName)), 1u);
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace pomex::guiapp

namespace pomex::guiapp {
namespace {

// The prefixes put on by the callers are dropped and the text starts at the refusal itself: "gui:
// db open: " goes, "the disk is full: ..." stays. ENOSPC and EROFS lead to different wording.
TEST(RefusalMessage, NamesWhatItRefusesWithoutTheStepsAbove) {
  const Error full = Errorf("gui: db open: %w", paths::WriteRefusal(files::MakePathError("write", "/data/db.sqlite", ENOSPC)));
  EXPECT_EQ(RefusalMessage(full), "the disk is full: write /data/db.sqlite: no space left on device");
  const Error readOnly =
      Errorf("paths: data root lock: %w", paths::WriteRefusal(files::MakePathError("open", "/data/pomex.lock", EROFS)));
  EXPECT_EQ(RefusalMessage(readOnly), "pomex cannot write to its data root: open /data/pomex.lock: read-only file system");
  // An ordinary database error is no refusal and gives an empty text, which lets a caller tell the
  // two apart.
  EXPECT_EQ(RefusalMessage(errors::New("db ping: disk I/O error")), "");
  // The migration name sits in the layer that directly wraps ErrNewerDatabase, so that layer has
  // to be kept whole while "db open: " is cut.
  const Error newer = Errorf("db open: %w", Errorf("%w (migration 2099_01_a): start that version, or restore a backup",
                                                   db::ErrNewerDatabase));
  EXPECT_EQ(RefusalMessage(newer),
            "this database was written by a newer pomex (migration 2099_01_a): start that version, or restore a backup");
}

}  // namespace
}  // namespace pomex::guiapp
