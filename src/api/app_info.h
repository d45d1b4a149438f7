// The application information shown in the front end's settings view.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/build_info.h"
#include "api/screenshots.h"
#include "base/error.h"
#include "base/json.h"

namespace pomex::api {

struct ApplicationInfo {
  std::string Version;
  std::string BuildIdentifier;  // commit id; empty shows as "Unavailable"
  std::string RuntimeVersion;
  std::string OS;
  std::string Arch;
  std::string Uptime;
  int64_t UptimeSeconds = 0;
  api::DVDMenuEngineInfo DVDMenuEngine;
  std::string DVDMenuCapabilityStatus;  // "available", "incompatible" or "unavailable"
  std::string DVDMenuCapabilityMessage;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ApplicationInfo> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

// Stores the version and commit id (trimmed) given to the build; they win over the build
// information. Called once at start.
void SetApplicationBuild(std::string_view version, std::string_view commit);

// Version, build id, runtime, system and uptime; the DVD-menu members are left empty.
ApplicationInfo CurrentApplicationInfo();

// (version, build id) from the stored values, else the build information.
std::pair<std::string, std::string> resolvedApplicationBuild();
// The same from explicit inputs: stored values, then the build information when there is some.
std::pair<std::string, std::string> resolveApplicationBuild(std::string_view storedVersion,
                                                            std::string_view storedCommit,
                                                            const std::optional<BuildInfo>& info);

// "1d 1h 1m 1s": leading parts appear once a larger one did or when non-zero; seconds always.
std::string formatApplicationUptime(std::chrono::nanoseconds uptime);

// The running system and processor in Go's words ("linux", "amd64", "arm64").
std::string CurrentOS();
std::string CurrentArch();

}  // namespace pomex::api
