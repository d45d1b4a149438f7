/*
 * Checks the formatting calls of Logger against a recording sink and against NopLogger. Both tests
 * pass an argument that counts its own formatting, which shows that a dropped message costs no
 * formatting work.
 */
#include "api/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pomex::api {
namespace {

// Records what reaches the sink, with a level threshold.
class CaptureLogger : public Logger {
 public:
  explicit CaptureLogger(LogLevel max) : max_(max) {}
  // A lower number is more severe: with kInfo as the limit, errors and warnings pass, debug and
  // trace don't.
  bool Enabled(LogLevel level) const override { return static_cast<int>(level) <= static_cast<int>(max_); }
  // Stores whatever arrives without checking the level, so the test fails if the formatting calls
  // stop asking Enabled first.
  void Log(LogLevel level, std::string_view message) override { lines.emplace_back(level, std::string(message)); }
  std::vector<std::pair<LogLevel, std::string>> lines;

 private:
  LogLevel max_;
};

// Counts how often it is formatted, to show that dropped messages are never formatted.
struct Counted {
  // A pointer, so copies made while passing the argument still add to the test's own counter.
  int* count;
  std::string String() const {
    ++*count;
    return "counted";
  }
};

TEST(Logger, FormatsWithGoVerbsAndDropsBelowLevel) {
  CaptureLogger log(LogLevel::kInfo);
  int formatted = 0;
  log.Infof("core: upload-only processing %d unique paths (%q)", 3, "a b");
  log.Warnf("gui: %v", errors::New("boom"));
  log.Debugf("dropped %s", Counted{&formatted});
  log.Tracef("dropped too");
  log.Errorf("db %s: %v", "save", errors::New("locked"));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], std::make_pair(LogLevel::kInfo, std::string("core: upload-only processing 3 unique paths (\"a b\")")));
  EXPECT_EQ(log.lines[1].second, "gui: boom");
  EXPECT_EQ(log.lines[2], std::make_pair(LogLevel::kError, std::string("db save: locked")));
  EXPECT_EQ(formatted, 0);
}

TEST(Logger, NopLoggerDiscardsThroughTheInterface) {
  std::shared_ptr<Logger> log = std::make_shared<NopLogger>();
  int formatted = 0;
  log->Errorf("%s", Counted{&formatted});
  log->Infof("%s", Counted{&formatted});
  EXPECT_EQ(formatted, 0);
}

}  // namespace
}  // namespace pomex::api
