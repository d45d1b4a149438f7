#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "guiapp/app_fixture_for_test.h"
#include "guiapp/logs_internal.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;
using namespace std::chrono_literals;

// Generous: only a broken stream waits this long.
constexpr auto kEventWait = 10s;

class LogStreamTest : public AppFixture {};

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
  EXPECT_EQ(Call("GetRecentLogs", "[\"x\"]").status.has_value(), false);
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
  EXPECT_TRUE(id.find('-') != std::string::npos) << id;
  std::string event = "log:stream:" + id;

  logger->Infof("hello %d", 1);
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
  ASSERT_TRUE(shell->WaitForEvents(event, 201, kEventWait));
  logger->Infof("marker");
  ASSERT_TRUE(shell->WaitForEvents(event, 202, kEventWait));
  std::vector<platform::fake::EmittedEvent> got = shell->events_named(event);
  ASSERT_EQ(got.size(), 202u);
  EXPECT_EQ(json::Value::parse(got[200].payload).at("message"), "flood 199");
  EXPECT_EQ(json::Value::parse(got[201].payload).at("message"), "marker");
}

TEST_F(LogStreamTest, RebindMovesStreamsToTheNewLogger) {
  MakeApp();
  std::string id = Call("StartLogStream").result.get<std::string>();
  std::string event = "log:stream:" + id;

  auto newLogger = std::make_shared<logging::Logger>(logging::Level::kDebug);
  newLogger->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
  auto [oldCore, oldLogger] = app->runtime().replaceRuntime(core, newLogger, app->runtime().currentConfig());
  EXPECT_EQ(oldLogger, logger);
  app->logStreams().rebindLogStreams(app->runtime().runtimeContext(), oldLogger, newLogger);
  EXPECT_EQ(app->logStreams().logStreamIDs(), std::vector<std::string>{id});

  logger->Infof("old logger");
  newLogger->Infof("new logger");
  ASSERT_TRUE(shell->WaitForEvents(event, 1, kEventWait));
  // One more entry through the new logger proves the old one's line never came.
  newLogger->Infof("second");
  ASSERT_TRUE(shell->WaitForEvents(event, 2, kEventWait));
  auto got = shell->events_named(event);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(json::Value::parse(got[0].payload).at("message"), "new logger");
  EXPECT_EQ(json::Value::parse(got[1].payload).at("message"), "second");
}

TEST_F(LogStreamTest, ShutdownStopsEveryStream) {
  MakeApp();
  Call("StartLogStream");
  Call("StartLogStream");
  EXPECT_EQ(app->logStreams().logStreamIDs().size(), 2u);
  app->shutdown(Context::Background());
  EXPECT_TRUE(app->logStreams().logStreamIDs().empty());
}

TEST_F(LogStreamTest, ExclusionsAreNormalisedAndStored) {
  MakeApp();
  Answer before = Call("GetLogExclusions");
  ASSERT_TRUE(before.status.has_value()) << before.error();
  EXPECT_EQ(before.result, json::Value::array());

  ASSERT_TRUE(Call("UpdateLogExclusions", R"([["  a ", "a", "A", "", "   "]])").status.has_value());
  Answer after = Call("GetLogExclusions");
  ASSERT_TRUE(after.status.has_value()) << after.error();
  EXPECT_EQ(after.result, json::Value::parse(R"(["a","A"])"));

  ASSERT_TRUE(Call("UpdateLogExclusions", "[null]").status.has_value());
  EXPECT_EQ(Call("GetLogExclusions").result, json::Value::array());
}

TEST_F(LogStreamTest, ExclusionsNeedTheRepository) {
  MakeApp(Error(), /*withRepo=*/false);
  EXPECT_EQ(Call("GetLogExclusions").error(), "config repository not initialized");
  EXPECT_EQ(Call("UpdateLogExclusions", "[[]]").error(), "config repository not initialized");
}

TEST_F(LogStreamTest, LogPathLivesUnderTheDataRoot) {
  MakeApp();
  Answer a = Call("GetLogPath");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.get<std::string>(), (root.Root() / "logs" / "pomex.log").string());
}

TEST(NormalizePatterns, KeepsFirstOrderAndDropsBlanksAndRepeats) {
  EXPECT_EQ(internal::normalizePatterns({" x", "y ", "x", "", "Y"}), (std::vector<std::string>{"x", "y", "Y"}));
  EXPECT_TRUE(internal::normalizePatterns({}).empty());
}

}  // namespace
}  // namespace pomex::guiapp
