/*
 * Turns settings records into loggers and checks the level, the log file and the refusals that
 * result. Each test points the database path into its own temporary data root, so log files land
 * there and vanish with it. One record is changed step by step in the first test, and the second
 * varies just the override.
 */
#include "guishared/logger_from_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/regex.h"
#include "testing/temp_dir.h"

namespace pomex::guishared {
namespace {

namespace fs = std::filesystem;

class settingsLoggerCapture final : public logging::Writer {
 public:
  // The lock lets several threads log into one capture.
  Status Write(std::string_view data) override {
    std::lock_guard lock(mu);
    text += data;
    return {};
  }
  std::mutex mu;
  std::string text;
};

TEST(NewLoggerTest, ReadsTheLoggingSection) {
  pomex::testing::TempDataRoot root;
  config::Config cfg;
  cfg.MainSettings.DBPath = root.DBPath().string();
  cfg.Logging = {.Level = "Warning", .FileEnabled = false, .MaxTotalSizeMB = 0, .MaxFiles = 0};
  auto logger = NewLogger(cfg);
  ASSERT_TRUE(logger.has_value()) << logger.error().Message();
  EXPECT_EQ((*logger)->level(), logging::Level::kWarn);
  // With file logging off, not even the log folder is created, and the zero limits are accepted.
  EXPECT_FALSE(fs::exists(root.Root() / "logs"));

  cfg.Logging = {.Level = "debug", .FileEnabled = true, .MaxTotalSizeMB = 4, .MaxFiles = 2};
  logger = NewLogger(cfg);
  ASSERT_TRUE(logger.has_value()) << logger.error().Message();
  EXPECT_EQ((*logger)->level(), logging::Level::kDebug);
  // One capture takes both console streams, keeping the debug line out of the test's own output.
  auto out = std::make_shared<settingsLoggerCapture>();
  (*logger)->SetConsoleOutput(out, out);
  (*logger)->Debugf("from %s", "settings");
  ASSERT_TRUE((*logger)->Close().has_value());
  // Read after Close, when the logger has finished with the file.
  std::ifstream in(root.Root() / "logs" / "pomex.log");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // Anchored at both ends, so the file must hold this single line and nothing else.
  EXPECT_TRUE(Regexp::MustCompile(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} DEBUG: from settings\n$)").MatchString(text))
      << text;

  // File logging is still on here, so a zero that passed above is now refused.
  cfg.Logging.MaxFiles = 0;
  logger = NewLogger(cfg);
  ASSERT_FALSE(logger.has_value());
  EXPECT_EQ(logger.error().Message(), "logging: max bytes per file must be greater than zero");

  // An unknown level fails even though no file is wanted.
  cfg.Logging = {.Level = "loud", .FileEnabled = false, .MaxTotalSizeMB = 0, .MaxFiles = 0};
  EXPECT_FALSE(NewLogger(cfg).has_value());
}

// A run's level wins over the configured one; a blank override keeps the configured level.
TEST(NewLoggerTest, OverrideLevel) {
  pomex::testing::TempDataRoot root;
  config::Config cfg;
  cfg.MainSettings.DBPath = root.DBPath().string();
  cfg.Logging = {.Level = "info", .FileEnabled = false, .MaxTotalSizeMB = 0, .MaxFiles = 0};
  struct Case {
    std::string_view override_;
    logging::Level want;
  } cases[] = {{"", logging::Level::kInfo}, {"error", logging::Level::kError}, {"trace", logging::Level::kTrace}};
  for (const Case& c : cases) {
    auto logger = NewLogger(cfg, c.override_);
    ASSERT_TRUE(logger.has_value()) << c.override_;
    EXPECT_EQ((*logger)->level(), c.want) << c.override_;
  }
}

}  // namespace
}  // namespace pomex::guishared
