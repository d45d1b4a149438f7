/*
 * Checks uptime formatting, the precedence of build values, the live system report and the exact
 * JSON text. The formatting and precedence tests pass explicit inputs, so their results do not
 * depend on the machine or the build. The live test writes the process-wide build strings and
 * clears them again before its last checks.
 */
#include "api/app_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(FormatApplicationUptime, Table) {
  using std::chrono::seconds;
  struct Case {
    int64_t secs;
    const char* text;
  };
  // The cases sit on the unit boundaries, where zero parts must be kept after a larger one, and
  // include a negative duration that is clamped to zero.
  const Case cases[] = {{0, "0s"},          {59, "59s"},           {61, "1m 1s"},
                        {3600, "1h 0m 0s"}, {86400, "1d 0h 0m 0s"}, {86400 + 3600 + 61, "1d 1h 1m 1s"},
                        {-5, "0s"}};
  for (const auto& c : cases) EXPECT_EQ(formatApplicationUptime(seconds(c.secs)), c.text) << c.secs;
  EXPECT_EQ(formatApplicationUptime(std::chrono::milliseconds(1999)), "1s");
}

TEST(ResolveApplicationBuild, StoredValuesWinOverBuildInformation) {
  const std::string revision = "0123456789abcdef0123456789abcdef01234567";
  // "(devel)" must count as no version, and the upper-case "TRUE" shows that the modified flag is
  // compared without regard to case.
  BuildInfo info{"(devel)", {{"vcs.revision", revision}, {"vcs.modified", "TRUE"}}};
  EXPECT_EQ(resolveApplicationBuild("", "", info), std::make_pair(std::string("dev"), std::string("0123456789ab-dirty")));
  EXPECT_EQ(resolveApplicationBuild("1.2.3", "abc", info), std::make_pair(std::string("1.2.3"), std::string("abc")));

  info.MainVersion = " v0.9.0 ";
  // Index 1 is "vcs.modified" in the list above, so this removes the "-dirty" suffix and keeps the
  // 12-character cut.
  info.Settings[1].Value = "false";
  EXPECT_EQ(resolveApplicationBuild("", "", info), std::make_pair(std::string("v0.9.0"), std::string("0123456789ab")));

  BuildInfo bare{"", {}};
  EXPECT_EQ(resolveApplicationBuild("", "", bare), std::make_pair(std::string("dev"), std::string("")));
  EXPECT_EQ(resolveApplicationBuild("", "c", std::nullopt), std::make_pair(std::string("dev"), std::string("c")));
  EXPECT_EQ(buildSetting(info, "vcs.time"), "");
}

TEST(CurrentApplicationInfo, ReportsTheRunningSystemAndBuild) {
  SetApplicationBuild("  2.0.0 ", " deadbeef ");
  ApplicationInfo info = CurrentApplicationInfo();
  EXPECT_EQ(info.Version, "2.0.0");
  EXPECT_EQ(info.BuildIdentifier, "deadbeef");
  EXPECT_EQ(info.OS, "linux");
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  // The expected name is fixed for this one machine type; elsewhere the architecture goes
  // unchecked.
  if (std::string(u.machine) == "x86_64") {
    EXPECT_EQ(info.Arch, "amd64");
  }
  EXPECT_FALSE(info.RuntimeVersion.empty());
  EXPECT_GE(info.UptimeSeconds, 0);
  EXPECT_TRUE(info.DVDMenuCapabilityStatus.empty());

  // Empty strings bring back the fallback to the build information. What that holds depends on the
  // build, so the commit is compared with a direct call and the version need only be non-empty.
  SetApplicationBuild("", "");
  auto [version, build] = resolvedApplicationBuild();
  EXPECT_FALSE(version.empty());
  auto expected = resolveApplicationBuild("", "", ReadBuildInfo());
  EXPECT_EQ(build, expected.second);
}

TEST(ApplicationInfoJSON, CamelCaseKeys) {
  ApplicationInfo info;
  info.Version = "1.0";
  info.UptimeSeconds = 61;
  info.Uptime = "1m 1s";
  info.DVDMenuCapabilityStatus = "unavailable";
  // Compared as text, so key order counts too. The nested engine record keeps its own capitalised
  // keys, and its unset lists are written as null.
  EXPECT_EQ(json::Marshal(info.ToJSON()),
            R"({"version":"1.0","buildIdentifier":"","runtimeVersion":"","os":"","arch":"","uptime":"1m 1s",)"
            R"("uptimeSeconds":61,"dvdMenuEngine":{"EngineVersion":"","SchemaVersion":0,"SupportedFeatures":null,)"
            R"("FFmpegVersion":"","FFmpegDVDVideo":false,"MissingFFmpegOptions":null,"Renderer":""},)"
            R"("dvdMenuCapabilityStatus":"unavailable","dvdMenuCapabilityMessage":""})");
}

}  // namespace
}  // namespace pomex::api
