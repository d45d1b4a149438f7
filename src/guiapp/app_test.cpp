/*
 * Exercises the program's start, run and shutdown against a fake shell and a fake core, checking
 * the order of events as much as their outcome. Scripted start steps write their names into the
 * shell's journal, the window callbacks write theirs into the same one, and the tests then compare
 * filtered parts of it. The start runs on its own thread beside the window, so two lines have a
 * fixed order only where a call or a promise makes one wait for the other. The later tests build
 * the app from parts and look at the bound calls alone: guards, argument decoding, error texts and
 * calls made after the app is gone.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/format.h"
#include "config/export.h"
#include "config/secrets.h"
#include "configstore/configstore.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/run.h"
#include "paths/instance.h"
#include "platform/assets.h"
#include "redaction/held_secrets.h"
#include "testing/lock_holder.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;
using testing::FakeCore;

// A file that cannot be read gives the marker text and an empty one gives "", so a comparison with
// "" also proves that the file still exists.
std::string FileText(const std::filesystem::path& p) { return files::ReadFile(p, 4096).value_or("<unreadable>"); }

// Adds scripted start steps to the fixture. They hand out the fixture's own logger, repository and
// core, so a test can check that the same objects travel from step to step and see afterwards
// which were closed.
class StartupTest : public AppFixture {
 protected:
  // Steps that note themselves in the shell's journal and fail where asked.
  StartupSteps Steps(std::string failAt = "", Error invalid = Error()) {
    StartupSteps s;
    // Copied into the step lambdas, because they run after Steps() has returned. `this` is
    // borrowed, so the steps must not run once the fixture is gone.
    auto step = [this, failAt](const std::string& name) -> Status {
      // Noted before the failure is decided, so a failing step is still the journal's last step
      // line.
      shell->Journal(name);
      if (name == failAt) return Unexpected(Errorf("%s failed", name));
      return OkStatus();
    };
    // Expects the path "/cfg.yaml" given explicitly. A test that starts with other arguments and
    // gets as far as this step has to replace it.
    s.bootstrap = [this, step](const Context&, std::string_view path, bool explicit_) -> Result<BootstrapResult> {
      POMEX_RETURN_IF_ERROR(step("bootstrap"));
      EXPECT_EQ(path, "/cfg.yaml");
      EXPECT_TRUE(explicit_);
      BootstrapResult r;
      r.cfg.MainSettings.DBPath = root.DBPath().string();
      r.dbPath = root.DBPath().string();
      // The second stage of the bootstrap, run after the migration. It carries its own copy of the
      // config, since r has been returned by then.
      r.openSettings = [step, cfg = r.cfg](const Context&) -> Result<config::Config> {
        POMEX_RETURN_IF_ERROR(step("open"));
        return cfg;
      };
      return r;
    };
    // Handing out the fixture's logger lets tests read back the warnings the start wrote.
    s.newLogger = [this, step](const config::Config&) -> Result<std::shared_ptr<logging::Logger>> {
      POMEX_RETURN_IF_ERROR(step("logger"));
      return logger;
    };
    // Checks that the path from the bootstrap and the logger from the step before arrive here
    // unchanged.
    s.openRepository = [this, step](
                           const Context&, std::string_view dbPath,
                           std::shared_ptr<logging::Logger> l) -> Result<std::shared_ptr<db::SQLiteRepository>> {
      POMEX_RETURN_IF_ERROR(step("database"));
      EXPECT_EQ(dbPath, root.DBPath().string());
      EXPECT_EQ(l, logger);
      return repo;
    };
    s.migrate = [step](const Context&, db::SQLiteRepository&) { return step("migrate"); };
    // Can fail in two ways: by name through failAt, or with the caller's own error, whose text
    // then arrives as given. Either one disables the core instead of ending the start, which is
    // why "validate" is not among the failing steps tested below.
    s.validate = [step, invalid](const config::Config&) -> Status {
      POMEX_RETURN_IF_ERROR(step("validate"));
      if (invalid) return Unexpected(invalid);
      return OkStatus();
    };
    s.newCore = [this, step](const Context&, const config::Config&, std::shared_ptr<logging::Logger>,
                             std::shared_ptr<db::SQLiteRepository> r) -> Result<std::shared_ptr<api::Core>> {
      POMEX_RETURN_IF_ERROR(step("core"));
      EXPECT_EQ(r, repo);
      // The same object under its base type, so the close counter and hooks of the fake still see
      // what the program does with it.
      return std::shared_ptr<api::Core>(core);
    };
    return s;
  }

  // The journal's lines that are among names, in their order.
  static std::vector<std::string> Only(const std::vector<std::string>& journal, std::set<std::string> names) {
    // Repeats are kept, so a step that ran twice shows up as a mismatch. For a journal of run,
    // bootstrap, startup and the names run and startup, the result is run, startup.
    std::vector<std::string> out;
    for (const std::string& line : journal)
      if (names.contains(line)) out.push_back(line);
    return out;
  }

  // Probes with a read: a value or ErrNotFound means the repository still answers, and any other
  // error is taken as closed.
  bool RepoClosed() {
    json::Value v;
    Status s = repo->LoadConfigSection(Context::Background(), "log_exclusions", v);
    return !s && !errors::Is(s.error(), ErrNotFound);
  }
};

// Follows one whole successful run, from the first step to the closing of the repository.
TEST_F(StartupTest, StartAndShutDownRunInOrder) {
  // Runs inside the core's close, the one moment at which the order of the two closings can be
  // observed.
  core->onClose = [this] {
    shell->Journal("core closed");
    EXPECT_FALSE(RepoClosed()) << "the repository closes after the core";
  };
  std::string streamID;
  shell->SetWhileRunning([&] {
    std::string out;
    // A failed ASSERT leaves just this lambda, not the test. The run would go on, and the empty
    // stream ID would be reported at the end.
    ASSERT_TRUE(shell->Call("StartLogStream", "[]", out).has_value());
    streamID = json::Value::parse(out).get<std::string>();
    shell->Journal("front end");
  });
  auto tree = std::make_shared<platform::DirectoryAssets>(root.Root());
  Status ran = RunWithContext(Context::Background(), shell, tree, "/cfg.yaml", true, Steps());
  ASSERT_TRUE(ran.has_value()) << ran.error().Message();
  // The steps run beside the window; the front end's call waits for them.
  const std::vector<std::string> journal = shell->journal();
  // Steps and window events are compared separately, because the two threads may interleave
  // differently from run to run.
  EXPECT_EQ(Only(journal, {"bootstrap", "logger", "database", "migrate", "open", "validate", "core"}),
            (std::vector<std::string>{"bootstrap", "logger", "database", "migrate", "open", "validate", "core"}));
  EXPECT_EQ(Only(journal, {"run", "startup", "front end", "shutdown", "core closed"}),
            (std::vector<std::string>{"run", "startup", "front end", "shutdown", "core closed"}));
  // The one link between both sequences: the front end's call is answered after the start has
  // ended, and the core is the start's last step.
  EXPECT_EQ(Only(journal, {"core", "front end"}), (std::vector<std::string>{"core", "front end"}));
  // Shutdown and the end of the run must come to a single close between them.
  EXPECT_EQ(core->closes.load(), 1);
  EXPECT_TRUE(RepoClosed());
  const platform::RunOptions& opts = shell->last_run_options();
  EXPECT_EQ(opts.title, "pomex");
  EXPECT_EQ(opts.width, 1200);
  EXPECT_EQ(opts.height, 820);
  EXPECT_EQ(opts.min_width, 900);
  EXPECT_EQ(opts.min_height, 700);
  EXPECT_TRUE(opts.enable_file_drop);
  // Compares pointers: the shell must get the very tree that was passed in.
  EXPECT_EQ(opts.assets, tree);
  EXPECT_FALSE(streamID.empty());
}

// Fails one step after another and checks, for a direct start and for one in the background, the
// error text, the steps that ran and whether the repository was closed.
TEST_F(StartupTest, FailedStepsCloseWhatWasOpened) {
  struct Case {
    std::string failAt;
    std::vector<std::string> journal;
    // False up to and including "database", since a failed open hands over no repository to close.
    // From "migrate" on the start owns one and has to close it.
    bool repoClosed;
  } cases[] = {
      {"bootstrap", {"bootstrap"}, false},
      {"logger", {"bootstrap", "logger"}, false},
      {"database", {"bootstrap", "logger", "database"}, false},
      {"migrate", {"bootstrap", "logger", "database", "migrate"}, true},
      {"open", {"bootstrap", "logger", "database", "migrate", "open"}, true},
      {"core", {"bootstrap", "logger", "database", "migrate", "open", "validate", "core"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    // Gives each case a new journal and repository. The framework's own SetUp before the loop and
    // TearDown after it keep the pairs balanced.
    TearDown();
    SetUp();
    Result<std::shared_ptr<App>> made = NewAppWithContext(Context::Background(), "/cfg.yaml", true, Steps(c.failAt));
    ASSERT_FALSE(made.has_value());
    // For "logger" the step's "logger failed" becomes "gui: logger failed".
    EXPECT_EQ(made.error().Message(), "gui: " + c.failAt + " failed");
    EXPECT_EQ(shell->journal(), c.journal);
    EXPECT_EQ(RepoClosed(), c.repoClosed);

    // The same in the background: the object's calls answer the failure.
    TearDown();
    SetUp();
    // Returns an app even though the start will fail, so the failure has to be fetched through
    // WaitStarted or a bound call.
    app = App::StartInBackground(Context::Background(), "/cfg.yaml", true, Steps(c.failAt));
    app->Attach(shell);
    EXPECT_EQ(app->WaitStarted().error().Message(), "gui: " + c.failAt + " failed");
    EXPECT_EQ(Call("GetLogExclusions").error(), "gui: " + c.failAt + " failed");
    // This call waits for less than the others do. With "open" failing, the bootstrap had already
    // delivered the stored settings, yet the answer must be the start's error.
    EXPECT_EQ(Call("GetConfig").error(), "gui: " + c.failAt + " failed") << "nor the stored settings once it failed";
    EXPECT_EQ(shell->journal(), c.journal) << "no window ran, so none is closed";
    EXPECT_EQ(RepoClosed(), c.repoClosed);
  }
}

// Proves that the window does not wait for the start, while a call made from the window does.
TEST_F(StartupTest, TheWindowComesUpBeforeTheStartEnds) {
  StartupSteps steps = Steps();
  std::promise<void> windowUp;
  // A shared future can be copied, which the step's lambda needs in order to be stored as a
  // std::function.
  std::shared_future<void> up = windowUp.get_future().share();
  steps.bootstrap = [inner = steps.bootstrap, up](const Context& ctx, std::string_view path,
                                                  bool explicit_) -> Result<BootstrapResult> {
    // The start cannot end before the window is up (a start that held the window back would
    // give up waiting here, and the order below would show it).
    (void)up.wait_for(std::chrono::seconds(20));
    return inner(ctx, path, explicit_);
  };
  shell->SetWhileRunning([&] {
    shell->Journal("window up");
    // Made on a second thread because the call blocks until the start ends, and the start is
    // itself waiting for the promise set below. On this thread the two would wait for each other
    // until the time limit.
    std::thread front([&] {
      EXPECT_TRUE(Call("GetLogExclusions").status.has_value());
      shell->Journal("answered");
    });
    // Opens the gate for the start. The join then keeps the window up until the call is answered,
    // which places "answered" before "shutdown".
    windowUp.set_value();
    front.join();
  });
  auto tree = std::make_shared<platform::DirectoryAssets>(root.Root());
  Status ran = RunWithContext(Context::Background(), shell, tree, "/cfg.yaml", true, steps);
  ASSERT_TRUE(ran.has_value()) << ran.error().Message();
  // Here one comparison can span both threads, because the promise and the waiting call fix the
  // order of all these lines.
  EXPECT_EQ(Only(shell->journal(), {"run", "startup", "window up", "bootstrap", "core", "answered", "shutdown"}),
            (std::vector<std::string>{"run", "startup", "window up", "bootstrap", "core", "answered", "shutdown"}))
      << "the call made during the start waits for the core";
}

// Stored settings are handed sealed: the settings screen shows them (a secret sealed, as
// stored) while the start opens their values, and every other call waits for the opening.
TEST_F(StartupTest, TheSettingsScreenAnswersWhileTheSealedValuesAreOpened) {
  // The run below gets an empty config path, so the settings have to be found through the default
  // data root, which is pointed at the test's own directory.
  pomex::testing::TempDataRoot::Env asDefault = root.UseAsDefault();
  pomex::testing::ScopedEnv noDBPath{"ZQ_DEFAULT_DB_PATH", std::nullopt};
  const std::string db = root.DBPath().string();
  const std::string canary = "zqcanary-sealed-7201";
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  config::Config stored = *config::LoadEmbeddedDefaultConfig();
  stored.MainSettings.DBPath = db;
  // at() throws if the embedded defaults have no such tracker, so the test relies on that entry
  // being there.
  stored.Trackers.Trackers.at("BLU").APIKey = canary;
  ASSERT_TRUE(configstore::SaveToRepository(Context::Background(), &stored, repo.get(), db));
  // Drops whatever saving the settings may have registered. Otherwise the check made before the
  // opening could find the value already held.
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
  // Tells whether the value is held by whether masking changes a text that contains it. Masking
  // edits the text in place, so each call builds a new one.
  auto held = [&canary] {
    std::string text = "key " + canary;
    return redaction::MaskHeldSecrets(text);
  };

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  StartupSteps steps = Steps();
  // Replaces the scripted bootstrap completely, since the real reading of stored settings is under
  // test and the path is empty here.
  steps.bootstrap = [this, released](const Context& ctx, std::string_view, bool) -> Result<BootstrapResult> {
    shell->Journal("bootstrap");
    POMEX_ASSIGN_OR_RETURN(BootstrapResult r, BootstrapStoredSettings(ctx, "", false));
    EXPECT_TRUE(r.openSettings) << "stored settings that need no repair are handed sealed";
    // The expectation above has reported the failure by now. Going on would wrap an empty function
    // and call it.
    if (!r.openSettings) return r;
    // The real opening is moved into the capture before the member is assigned, so the wrapper can
    // take the place of the function it calls.
    r.openSettings = [this, released, open = std::move(r.openSettings)](const Context& c) -> Result<config::Config> {
      // A guard against a hang only: the order below tells whether the screen waited.
      (void)released.wait_for(std::chrono::seconds(20));
      Result<config::Config> opened = open(c);
      shell->Journal("opened");
      return opened;
    };
    return r;
  };
  steps.newCore = [this](const Context&, const config::Config& cfg, std::shared_ptr<logging::Logger>,
                         std::shared_ptr<db::SQLiteRepository>) -> Result<std::shared_ptr<api::Core>> {
    EXPECT_EQ(cfg.Trackers.Trackers.at("BLU").APIKey, "zqcanary-sealed-7201") << "the core gets the opened value";
    return std::shared_ptr<api::Core>(core);
  };
  Answer during, after;
  // Starts as true, so the check below also fails if the window callback never ran.
  bool heldDuring = true;
  shell->SetWhileRunning([&] {
    // The opening is still held back, so an answer that waited for it would come after "opened" in
    // the journal.
    during = Call("GetConfig");
    heldDuring = held();
    shell->Journal("settings shown");
    // Needs the finished start, so it runs beside this thread, which must stay free to release the
    // opening.
    std::thread other([&] {
      EXPECT_TRUE(Call("GetLogExclusions").status.has_value());
      shell->Journal("other answered");
    });
    release.set_value();
    other.join();
    // The other call has been answered by now, so the start is over and this read happens with the
    // values opened.
    after = Call("GetConfig");
  });
  auto tree = std::make_shared<platform::DirectoryAssets>(root.Root());
  Status ran = RunWithContext(Context::Background(), shell, tree, "", false, steps);
  ASSERT_TRUE(ran.has_value()) << ran.error().Message();
  EXPECT_EQ(Only(shell->journal(), {"bootstrap", "settings shown", "opened", "other answered"}),
            (std::vector<std::string>{"bootstrap", "settings shown", "opened", "other answered"}));
  ASSERT_TRUE(during.status.has_value()) << during.error();
  ASSERT_TRUE(after.status.has_value()) << after.error();
  EXPECT_FALSE(heldDuring) << "nothing is held before the opening";
  // The result is the settings as JSON text inside a JSON string. The plain value must not occur
  // anywhere in it.
  const std::string shown = during.result.get<std::string>();
  EXPECT_EQ(shown.find(canary), std::string::npos);
  Result<config::Config> screen = config::ImportFromJSONEncrypted(shown);
  ASSERT_TRUE(screen.has_value()) << screen.error().Message();
  EXPECT_EQ(screen->Trackers.Trackers.at("BLU").APIKey, canary) << "the screen's sealed value opens to the stored one";
  EXPECT_EQ(after.result, during.result) << "the screen shows the same settings once they are open";
  EXPECT_TRUE(held()) << "the opened values are held, and a later screen read drops none";
  // Held values are kept by source name outside the fixture, so both sources are cleared to keep
  // the value from affecting later tests.
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
  redaction::ForgetSecretValues(config::kHeldImportedSettingsSource);
}

// Checks the lock on the data root over a whole run: taken first, filled with the serving address,
// refused to a second taker and given up at the end.
TEST_F(StartupTest, TheDataRootIsHeldForTheRunAndCarriesItsAddress) {
  StartupSteps steps = Steps();
  const std::string db = root.DBPath().string();
  // Steps() leaves this step unset, so tests about the lock add it themselves.
  steps.holdDataRoot = [this, db] {
    shell->Journal("hold");
    return paths::DataRootLock::Take(db);
  };
  // Has to be set before the run, because the address is written to the lock file while the shell
  // comes up.
  shell->SetServingOrigin("http://127.0.0.1:40600");
  std::string whileRunning, refusal;
  shell->SetWhileRunning([&] {
    // Waits for the start to end, so the file is read in a settled state.
    ASSERT_TRUE(Call("GetLogExclusions").status.has_value());
    whileRunning = FileText(root.Root() / "pomex.lock");
    // With a wait of zero the second taker gives up at once instead of hoping for a release.
    auto other = paths::DataRootLock::Take(db, std::chrono::milliseconds(0));
    refusal = other ? "taken" : other.error().Message();
  });
  auto tree = std::make_shared<platform::DirectoryAssets>(root.Root());
  Status ran = RunWithContext(Context::Background(), shell, tree, "/cfg.yaml", true, steps);
  ASSERT_TRUE(ran.has_value()) << ran.error().Message();
  const std::vector<std::string> journal = shell->journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(), "hold") << "the data root is taken before anything else";
  EXPECT_EQ(Only(journal, {"hold", "run", "serving", "startup"}),
            (std::vector<std::string>{"hold", "run", "serving", "startup"}));
  // The file holds the address and a newline. The refusal quotes the address without that newline.
  EXPECT_EQ(whileRunning, "http://127.0.0.1:40600\n");
  EXPECT_EQ(refusal, "pomex is already running for this data root at http://127.0.0.1:40600");
  EXPECT_TRUE(shell->messages().empty());
  // Released with the run.
  EXPECT_EQ(FileText(root.Root() / "pomex.lock"), "");
  EXPECT_TRUE(paths::DataRootLock::Take(db).has_value());
}

// Covers two places where a start can meet a lock held elsewhere: on the default data root, before
// any window, and on the root of the configured database, with the window already up.
TEST_F(StartupTest, AStartOverADataRootInUseIsRefusedBeforeAnythingRuns) {
  // Both cases must show the user exactly these words, whatever prefixes the error gathers on its
  // way.
  const std::string words = "pomex is already running for this data root at http://127.0.0.1:40700";
  struct Case {
    std::string name;
    bool rootHeld;        // another program holds the default data root
    bool refusedDeeper;   // the database the settings name lies in a root another program holds
    std::string error;
  };
  for (const Case& c : {
           Case{"default root", true, false, words},
           Case{"database elsewhere", false, true, "gui: config store: db open: " + words},
       }) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    pomex::testing::TempDir other;
    // The contested file lies in the fixture's root in the first case and in the second directory
    // in the other.
    const std::string lockFile = (c.rootHeld ? root.Root() : other.Path()) / "pomex.lock";
    other.WriteFile("pomex.lock", "http://127.0.0.1:40700\n");
    // The address is in place before the lock is taken, as the refusal quotes it from this file.
    if (c.rootHeld) std::filesystem::copy_file(other.Path() / "pomex.lock", lockFile);
    // Keeps the lock until the end of this loop turn, so it covers the run and the checks after
    // it.
    pomex::testing::LockHolder holder(lockFile);

    StartupSteps steps = Steps();
    // Refused in the first case. In the second this root is free, so the start goes on to the
    // bootstrap.
    steps.holdDataRoot = [db = root.DBPath().string()] { return paths::DataRootLock::Take(db); };
    if (c.refusedDeeper) {
      steps.bootstrap = [this, elsewhere = (other.Path() / "db.sqlite").string()](
                            const Context& ctx, std::string_view, bool) -> Result<BootstrapResult> {
        shell->Journal("bootstrap");
        auto opened = db::OpenContext(ctx, elsewhere);
        // %w keeps the cause reachable, so ErrAlreadyRunning is still found under the "gui: config
        // store: db open: " prefixes.
        if (!opened) return Unexpected(Errorf("config store: %w", opened.error()));
        return BootstrapResult{};
      };
      // Keeps the window open until the failed start closes it. The time limit turns a missing
      // close into a failure instead of a hang.
      shell->SetWhileRunning([this] { EXPECT_TRUE(shell->WaitClosed(std::chrono::seconds(30))); });
    }
    auto tree = std::make_shared<platform::DirectoryAssets>(root.Root());
    Status ran = RunWithContext(Context::Background(), shell, tree, "/cfg.yaml", true, steps);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().Message(), c.error);
    EXPECT_TRUE(errors::Is(ran.error(), paths::ErrAlreadyRunning));
    EXPECT_EQ(RefusalMessage(ran.error()), words);
    const std::vector<std::string> journal = shell->journal();
    if (c.refusedDeeper) {
      // The window came up beside the start, and the failed start closed it.
      EXPECT_EQ(Only(journal, {"bootstrap", "close", "shutdown", "message"}),
                (std::vector<std::string>{"bootstrap", "close", "shutdown", "message"}));
      EXPECT_EQ(journal.back(), "message");
    } else {
      EXPECT_EQ(journal, std::vector<std::string>{"message"}) << "nothing ran over the data root in use";
    }
    // An ASSERT, since the lines below index the first message.
    ASSERT_EQ(shell->messages().size(), 1u);
    EXPECT_EQ(shell->messages()[0].title, "pomex");
    EXPECT_EQ(shell->messages()[0].message, words);
    // A refused start must leave the holder's address in the file, where the next refusal will
    // look for it.
    EXPECT_EQ(FileText(lockFile), "http://127.0.0.1:40700\n");
    // The refusal has to come before the database file is created.
    EXPECT_FALSE(std::filesystem::exists(other.Path() / "db.sqlite"));
  }
  // Any other failure yields no words, which sets it apart from this refusal.
  EXPECT_EQ(RefusalMessage(errors::New("gui: config: broken")), "");
}

// The refusal comes before the first step, and its text carries no "gui: " prefix.
TEST_F(StartupTest, MissingContextIsRefused) {
  Result<std::shared_ptr<App>> made = NewAppWithContext(std::nullopt, "", false, Steps());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().Message(), "guiapp: context is required");
}

// Invalid settings do not fail the start: the app comes up without a core, keeps the reason, and
// works in full after a core is swapped in.
TEST_F(StartupTest, InvalidSettingsDisableTheCoreUntilASwap) {
  Result<std::shared_ptr<App>> made =
      NewAppWithContext(Context::Background(), "/cfg.yaml", true, Steps("", errors::New("tracker list is empty")));
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  app = *made;
  app->Attach(shell);
  EXPECT_EQ(shell->journal(), (std::vector<std::string>{"bootstrap", "logger", "database", "migrate", "open", "validate"}));
  bool warned = false;
  for (const logging::Entry& e : logger->Recent(0))
    warned |= e.Level == "warn" &&
              e.Message == "gui: config invalid, core disabled until settings are fixed: tracker list is empty";
  EXPECT_TRUE(warned);

  // The runtime's guard names the reason, while the bound call below gives the front end the
  // general text.
  EXPECT_EQ(app->runtime().requireCore().error().Message(), "core unavailable: tracker list is empty");
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["/x"])").error(), "app not initialized");
  // Methods that need no core still answer.
  EXPECT_TRUE(Call("GetLogExclusions").status.has_value());

  // Passes the current config back unchanged, so it is the swap itself that clears the stored
  // reason, as the last check confirms.
  app->runtime().replaceRuntime(core, logger, app->runtime().currentConfig());
  EXPECT_TRUE(app->runtime().requireCore().has_value());
  EXPECT_FALSE(app->runtime().runtimeSnapshot().coreInitErr);
}

// What the bootstrap says of a -config file (refused, or stored over accounts it emptied) is
// logged as a warning once the logger exists, names and all.
TEST_F(StartupTest, WhatTheConfigFileDidIsLoggedAsAWarning) {
  const std::string refused = "config store: provided config /cfg.yaml not stored: bad screens";
  const std::string cleared =
      "config store: provided config /cfg.yaml cleared torrent_clients.qb, trackers.BLU.api_key; the settings it "
      "replaced are kept in /srv/pomex/config-before-import-20250102-030405.yaml "
      "(config-before-import-20250102-030405.yaml in the data root): import that file to bring them back";
  StartupSteps steps = Steps();
  // A copy taken before the member is replaced. Calling steps.bootstrap from inside the new lambda
  // would call the lambda itself.
  auto inner = steps.bootstrap;
  // Capturing by reference works because NewAppWithContext runs the steps before it returns.
  steps.bootstrap = [&](const Context& ctx, std::string_view path, bool explicit_) -> Result<BootstrapResult> {
    POMEX_ASSIGN_OR_RETURN(BootstrapResult r, inner(ctx, path, explicit_));
    r.providedConfigErr = errors::New(refused);
    r.providedConfigNote = cleared;
    return r;
  };
  Result<std::shared_ptr<App>> made = NewAppWithContext(Context::Background(), "/cfg.yaml", true, steps);
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  app = *made;
  std::vector<std::string> warnings;
  for (const logging::Entry& e : logger->Recent(0))
    if (e.Level == "warn") warnings.push_back(e.Message);
  // Exactly these two, the error ahead of the note. Neither stops the start.
  EXPECT_EQ(warnings, (std::vector<std::string>{"gui: " + refused, "gui: " + cleared}));
}

TEST_F(AppFixture, GuardsWithoutAnyCore) {
  app = App::FromParts(AppParts{});
  EXPECT_EQ(app->runtime().requireRuntime().error().Message(), "core not initialized");
}

TEST_F(AppFixture, RuntimeContextIsTheShellsAfterStartup) {
  MakeApp();
  // Hides the fixture's `root` for the rest of the test: here the name means a context.
  auto [root, cancel] = WithCancel(Context::Background());
  app = App::FromParts(AppParts{root, {}, core, {}, logger, repo, {}, {}, {}, {}});
  // Canceling the root context makes the two distinguishable: Done() now tells which one the
  // runtime is using.
  cancel();
  EXPECT_TRUE(app->runtime().runtimeContext().Done()) << "holds the root context before the start hook";
  app->startup(shell->runtime());
  EXPECT_FALSE(app->runtime().runtimeContext().Done());
  ASSERT_TRUE(app->runtime().readyRuntimeContext().has_value());
  // Compares the shared state, so an equal but separate context would not pass.
  EXPECT_EQ(app->runtime().readyRuntimeContext()->state(), shell->runtime().state());
}

// Follows the path argument through trimming, the check for an empty one, the core call and the
// wrapping of its error.
TEST_F(AppFixture, DeleteHistoryReleaseGoesThroughTheCore) {
  MakeApp();
  std::string got;
  bool hadDeadline = false;
  core->deleteHistoryRelease = [&](const Context& ctx, std::string path) -> Status {
    got = path;
    hadDeadline = ctx.Deadline().has_value();
    if (path == "/refused") return Unexpected(errors::New("core: delete history release canceled: context canceled"));
    return OkStatus();
  };
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["   "])").error(), "source path is required");
  // The blank path was refused before the core was reached.
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(Call("DeleteHistoryRelease", R"(["  /rel  "])").status.has_value());
  EXPECT_EQ(got, "/rel");
  EXPECT_TRUE(hadDeadline);
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["/refused"])").error(),
            "delete history release: core: delete history release canceled: context canceled");
  // A number does not decode into the string parameter, so the call fails before the method runs.
  EXPECT_EQ(Call("DeleteHistoryRelease", R"([7])").status.has_value(), false);
}

// Whatever method fails, the error the front end gets has lost the secret values the program
// holds: a cause may quote a page that echoed one.
TEST_F(AppFixture, AnErrorLosesTheHeldSecretsBeforeTheFrontEndGetsIt) {
  MakeApp();
  // Held under a name of its own, so that the cleanup at the end removes exactly this value.
  redaction::HoldSecretValues("app test", {"zqcanary7005"});
  core->deleteHistoryRelease = [](const Context&, std::string) -> Status {
    return Unexpected(errors::New("site said: X-Key zqcanary7005; user name is required"));
  };
  EXPECT_EQ(Call("DeleteHistoryRelease", R"(["/refused"])").error(),
            "delete history release: site said: X-Key [REDACTED]; user name is required");
  redaction::ForgetSecretValues("app test");
}

TEST_F(AppFixture, WrapGUIError) {
  // No error stays no error and does not turn into a bare "gui: " text.
  EXPECT_FALSE(internal::wrapGUIError(Error()));
  Error inner = errors::New("x");
  Error wrapped = internal::wrapGUIError(inner);
  EXPECT_EQ(wrapped.Message(), "gui: x");
  EXPECT_TRUE(errors::Is(wrapped, inner));
}

TEST_F(AppFixture, EveryTableMethodIsBound) {
  MakeApp();
  // Names a missing method in the failure text. The comparison after the loop also catches names
  // bound in excess.
  for (const std::string& name : App::BoundMethodNames()) EXPECT_TRUE(shell->IsBound(name)) << name;
  EXPECT_EQ(shell->BoundNames(), App::BoundMethodNames());
}

TEST_F(AppFixture, CallsAfterTheObjectIsGoneAreRefused) {
  MakeApp();
  app->shutdown(Context::Background());
  // The bound handlers keep only weak references, so dropping this pointer destroys the app and
  // the next call finds nothing to lock.
  app.reset();
  EXPECT_EQ(Call("GetLogPath").error(), "app not initialized");
}

}  // namespace
}  // namespace pomex::guiapp
