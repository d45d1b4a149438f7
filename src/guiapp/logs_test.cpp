/*
 * Exercises the log methods through the app's named calls with JSON arguments, then checks the
 * replies, the events the shell received and the table of live streams. A stream's events come
 * from a task of its own, so the tests wait for a number of events before they read them. To show
 * that a line was not delivered, they log a later one and wait for that instead. The loggers, the
 * shell and the app come from the fixture, except where a test assembles the app from parts to
 * control its loggers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "guiapp/app_fixture_for_test.h"
#include "guiapp/logs_internal.h"
#include "guiapp/run_cores_internal.h"
#include "guiapp/session_log_internal.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;
using namespace std::chrono_literals;

// Generous: only a broken stream waits this long.
constexpr auto kEventWait = 60s;

class LogStreamTest : public AppFixture {};

// Zero, a negative number and a missing argument set no limit of the caller's own. A positive
// limit keeps the newest lines but still lists them oldest first, so 2 out of three lines gives
// "two", "three".
TEST_F(LogStreamTest, RecentLogsHonourTheLimit) {
  MakeApp();
  logger->Infof("one");
  logger->Infof("two");
  logger->Infof("three");
  struct Case {
    std::string args;
    std::vector<std::string> messages;
  } cases[] = {
      {"[0]", {"one", "two", "three"}},
      {"[-1]", {"one", "two", "three"}},
      {"[5]", {"one", "two", "three"}},
      {"[2]", {"two", "three"}},
      {"[]", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    Answer a = Call("GetRecentLogs", c.args);
    ASSERT_TRUE(a.status.has_value()) << c.args << ": " << a.error();
    std::vector<std::string> got;
    for (const auto& e : a.result) got.push_back(e.at("message").get<std::string>());
    EXPECT_EQ(got, c.messages) << c.args;
  }
  // An argument of the wrong type fails the call; read as zero it would quietly return the whole
  // log.
  EXPECT_EQ(Call("GetRecentLogs", "[\"x\"]").status.has_value(), false);
}

// However many lines a caller asks for, one call copies and returns a bounded reply: the newest
// lines up to the cap, each message cut, older lines left out past the byte budget.
TEST_F(LogStreamTest, RecentLogsAreBoundedWhateverTheLimit) {
  MakeApp();
  using internal::kMaxRecentBytes;
  using internal::kMaxRecentLineBytes;
  using internal::kMaxRecentLines;
  using internal::kTruncatedLineMarker;
  // Uses EXPECT, not ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a lambda that returns one.
  auto messages = [&](const std::string& args) {
    Answer a = Call("GetRecentLogs", args);
    EXPECT_TRUE(a.status.has_value()) << a.error();
    std::vector<std::string> got;
    for (const auto& e : a.result) got.push_back(e.at("message").get<std::string>());
    return got;
  };

  // Five lines more than the session log's cap, so the reply is checked when the log has been
  // overfilled too.
  const int64_t shortLines = internal::kSessionLogCap + 5;
  for (int64_t i = 0; i < shortLines; ++i) logger->Infof("short %d", i);
  for (const char* args : {"[1000000]", "[0]"}) {
    std::vector<std::string> got = messages(args);
    ASSERT_EQ(static_cast<int64_t>(got.size()), kMaxRecentLines) << args;
    // The reply ends at the newest line, so it starts kMaxRecentLines before the count: with 10
    // lines and a cap of 4 it would run from "short 6" to "short 9".
    EXPECT_EQ(got.front(), "short " + std::to_string(shortLines - kMaxRecentLines)) << args;
    EXPECT_EQ(got.back(), "short " + std::to_string(shortLines - 1)) << args;
  }

  // Lines of 140 KB, more of them than the byte budget holds even once cut.
  const size_t longLines = kMaxRecentBytes / kMaxRecentLineBytes + 8;
  const std::string filler(140 << 10, 'x');
  for (size_t i = 0; i < longLines; ++i) logger->Infof("long %d %s", i, filler);
  std::vector<std::string> got = messages("[1000000]");
  ASSERT_FALSE(got.empty());
  // Cut lines of kMaxRecentLineBytes fill the byte budget after longLines - 8 of them, so some of
  // the long lines have to be left out.
  EXPECT_LT(got.size(), longLines);
  size_t total = 0;
  for (const std::string& m : got) {
    EXPECT_LE(m.size(), kMaxRecentLineBytes + kTruncatedLineMarker.size());
    // Short lines logged earlier must not show up: the newest lines are taken first, and the
    // budget has to run out among the long ones.
    EXPECT_TRUE(m.starts_with("long ") && m.ends_with(kTruncatedLineMarker)) << m.substr(0, 20);
    // The marker is added on top of the cut text and does not count towards the byte budget.
    total += m.size() - kTruncatedLineMarker.size();
  }
  EXPECT_LE(total, kMaxRecentBytes);
  EXPECT_TRUE(got.back().starts_with("long " + std::to_string(longLines - 1) + " x"));
}

TEST_F(LogStreamTest, WithoutLoggerStreamsAndRecentFail) {
  MakeApp(Error(), true, /*withLogger=*/false);
  EXPECT_EQ(Call("GetRecentLogs", "[1]").error(), "logger not initialized");
  EXPECT_EQ(Call("StartLogStream").error(), "logger not initialized");
}

TEST_F(LogStreamTest, StreamDeliversUntilStopped) {
  MakeApp();
  Answer started = Call("StartLogStream");
  ASSERT_TRUE(started.status.has_value()) << started.error();
  std::string id = started.result.get<std::string>();
  // The dash separates the nanoseconds from the random part; an id made without the random source
  // has none.
  EXPECT_TRUE(id.find('-') != std::string::npos) << id;
  std::string event = "log:stream:" + id;

  logger->Infof("hello %d", 1);
  // Infof can return before the stream's task has sent the line, so reading the events at once
  // would be a race.
  ASSERT_TRUE(shell->WaitForEvents(event, 1, kEventWait));
  json::Value payload = json::Value::parse(shell->events_named(event).at(0).payload);
  EXPECT_EQ(payload.at("message"), "hello 1");
  EXPECT_EQ(payload.at("level"), "info");

  // Blanks around the id find nothing; unknown ids are no error.
  EXPECT_TRUE(Call("StopLogStream", "[\" " + id + " \"]").status.has_value());
  EXPECT_TRUE(Call("StopLogStream", "[\"nope\"]").status.has_value());
  EXPECT_EQ(app->logStreams().logStreamIDs(), std::vector<std::string>{id});

  EXPECT_TRUE(Call("StopLogStream", "[\"" + id + "\"]").status.has_value());
  EXPECT_TRUE(app->logStreams().logStreamIDs().empty());
  // A marker stream shows when entries logged after the stop have been handed out.
  std::string marker = "log:stream:" + Call("StartLogStream").result.get<std::string>();
  logger->Infof("after stop");
  ASSERT_TRUE(shell->WaitForEvents(marker, 1, kEventWait));
  EXPECT_EQ(shell->events_named(event).size(), 1u);
}

TEST_F(LogStreamTest, SlowStreamDropsBeyondItsQueue) {
  MakeApp();
  std::mutex mu;
  std::condition_variable cv;
  bool blocked = false, release = false;
  // Parks the stream's task inside its first send. The wait gives up the mutex, which lets the
  // test see blocked and later set release.
  shell->SetBeforeEmit([&](std::string_view) {
    std::unique_lock lock(mu);
    if (release) return;
    blocked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  std::string event = "log:stream:" + Call("StartLogStream").result.get<std::string>();
  logger->Infof("first");
  {
    std::unique_lock lock(mu);
    // Flooding before the task has taken "first" off the queue would leave that line in one of the
    // 200 places, and one flood line fewer would fit.
    ASSERT_TRUE(cv.wait_for(lock, kEventWait, [&] { return blocked; }));
  }
  // The task is stuck sending "first": 200 wait in its queue, the rest are lost.
  constexpr int kFlood = 300;
  for (int i = 0; i < kFlood; ++i) logger->Infof("flood %d", i);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // "first" plus the 200 queued lines, flood 0 to flood 199; flood 200 to flood 299 found the
  // queue full.
  ASSERT_TRUE(shell->WaitForEvents(event, 201, kEventWait));
  // Logged only after the 201 events are out, when the queue has room again; any sooner it could
  // be dropped like the flood.
  logger->Infof("marker");
  ASSERT_TRUE(shell->WaitForEvents(event, 202, kEventWait));
  std::vector<platform::fake::EmittedEvent> got = shell->events_named(event);
  ASSERT_EQ(got.size(), 202u);
  // Index 0 is "first", so flood n sits at index n + 1. Finding flood 199 at 200 shows that a full
  // queue refuses new lines and keeps the old ones.
  EXPECT_EQ(json::Value::parse(got[200].payload).at("message"), "flood 199");
  EXPECT_EQ(json::Value::parse(got[201].payload).at("message"), "marker");
}

// The session's lines: the main logger's from before the window was up, a background run's, and
// those of the logger a settings save swapped in beside the replaced one's; in the order written,
// under ids that only grow. A live stream sees the same lines.
TEST_F(LogStreamTest, TheSessionLogHoldsEveryLoggersLines) {
  // Takes debug lines and up, and writes its console output to null writers so the test's own
  // output stays readable.
  auto quiet = [] {
    auto l = std::make_shared<logging::Logger>(logging::Level::kDebug);
    l->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
    return l;
  };
  std::shared_ptr<logging::Logger> runLogger = quiet(), newLogger = quiet();
  // Written before the app exists, so the session log must pick it up from the logger afterwards,
  // while no stream can have seen it.
  logger->Infof("before the app");
  AppParts parts;
  parts.cfg.MainSettings.DBPath = root.DBPath().string();
  parts.core = core;
  parts.logger = logger;
  parts.repo = repo;
  // Stands in for building a real run core: there is no core, just the logger whose lines the test
  // follows.
  parts.buildRunCore = [&](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
    return RunCore{nullptr, runLogger};
  };
  app = App::FromParts(std::move(parts));
  app->Attach(shell);
  std::string event = "log:stream:" + Call("StartLogStream").result.get<std::string>();

  logger->Infof("main");
  // The app meets runLogger through this call alone, so this is where its lines have to be joined
  // to the session's.
  ASSERT_TRUE(app->runtime().buildRunCoreFromSnapshot({}, app->runtime().runtimeSnapshot()).has_value());
  runLogger->Warnf("run warning");
  (void)app->runtime().replaceRuntime(core, newLogger, app->runtime().currentConfig());
  // The swap must not cut off the old logger, since work begun before a save may still write to
  // it.
  logger->Infof("replaced");
  newLogger->Infof("new");
  runLogger->Infof("run again");

  Answer all = Call("GetRecentLogs", "[0]");
  ASSERT_TRUE(all.status.has_value()) << all.error();
  std::vector<std::string> got;
  // Starting from zero makes the first id positive, and the strict comparison rules out an id
  // repeated between two loggers.
  int64_t lastID = 0;
  for (const auto& e : all.result) {
    got.push_back(e.at("message").get<std::string>());
    EXPECT_GT(e.at("id").get<int64_t>(), lastID);
    lastID = e.at("id").get<int64_t>();
  }
  EXPECT_EQ(got, (std::vector<std::string>{"before the app", "main", "run warning", "replaced", "new", "run again"}));

  // Five, not six: "before the app" was logged before the stream started.
  ASSERT_TRUE(shell->WaitForEvents(event, 5, kEventWait));
  std::vector<std::string> streamed;
  for (const auto& e : shell->events_named(event))
    streamed.push_back(json::Value::parse(e.payload).at("message").get<std::string>());
  EXPECT_EQ(streamed, (std::vector<std::string>{"main", "run warning", "replaced", "new", "run again"}));
}

TEST_F(LogStreamTest, ShutdownStopsEveryStream) {
  MakeApp();
  Call("StartLogStream");
  Call("StartLogStream");
  EXPECT_EQ(app->logStreams().logStreamIDs().size(), 2u);
  app->shutdown(Context::Background());
  // The table has to be empty as soon as shutdown returns, so there is no wait here.
  EXPECT_TRUE(app->logStreams().logStreamIDs().empty());
}

TEST_F(LogStreamTest, ExclusionsAreNormalisedAndStored) {
  MakeApp();
  Answer before = Call("GetLogExclusions");
  ASSERT_TRUE(before.status.has_value()) << before.error();
  // With nothing stored the reply is an empty array, not null.
  EXPECT_EQ(before.result, json::Value::array());

  // The outer array is the argument list, the inner one the patterns. "  a " trims to "a", which
  // makes the second "a" a repeat; "A" differs in case and stays; the blank ones go.
  ASSERT_TRUE(Call("UpdateLogExclusions", R"([["  a ", "a", "A", "", "   "]])").status.has_value());
  Answer after = Call("GetLogExclusions");
  ASSERT_TRUE(after.status.has_value()) << after.error();
  EXPECT_EQ(after.result, json::Value::parse(R"(["a","A"])"));

  // A null list is accepted as an empty one and clears what was stored.
  ASSERT_TRUE(Call("UpdateLogExclusions", "[null]").status.has_value());
  EXPECT_EQ(Call("GetLogExclusions").result, json::Value::array());
}

TEST_F(LogStreamTest, ExclusionsNeedTheRepository) {
  MakeApp(Error(), /*withRepo=*/false);
  EXPECT_EQ(Call("GetLogExclusions").error(), "config repository not initialized");
  EXPECT_EQ(Call("UpdateLogExclusions", "[[]]").error(), "config repository not initialized");
}

// The log file is named whether one is kept or not: the screen says where it would be.
TEST_F(LogStreamTest, LogPathWhetherAFileIsKeptOrNot) {
  MakeApp();
  for (bool kept : {true, false}) {
    // The same core and logger go back in, so FileEnabled is the one setting that differs between
    // the two rounds.
    config::Config cfg = app->runtime().currentConfig();
    cfg.Logging.FileEnabled = kept;
    (void)app->runtime().replaceRuntime(core, logger, cfg);
    Answer a = Call("GetLogPath");
    ASSERT_TRUE(a.status.has_value()) << a.error();
    EXPECT_EQ(a.result.get<std::string>(), (root.Root() / "logs" / "pomex.log").string()) << kept;
  }
}

// Trimming comes before comparing, so " x" takes the place of the later "x", while "Y" is not a
// repeat of "y".
TEST(NormalizePatterns, KeepsFirstOrderAndDropsBlanksAndRepeats) {
  EXPECT_EQ(internal::normalizePatterns({" x", "y ", "x", "", "Y"}), (std::vector<std::string>{"x", "y", "Y"}));
  EXPECT_TRUE(internal::normalizePatterns({}).empty());
}

}  // namespace
}  // namespace pomex::guiapp
