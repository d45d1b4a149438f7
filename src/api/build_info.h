// The build information the program carries: its module version and version-control settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::api {

struct BuildSetting {
  std::string Key;
  std::string Value;
};

struct BuildInfo {
  std::string MainVersion;
  // "vcs.revision" and "vcs.modified" when the build came from a git tree.
  std::vector<BuildSetting> Settings;
};

// The information recorded when the build was configured.
std::optional<BuildInfo> ReadBuildInfo();

// The value of the first setting with key, or empty.
std::string buildSetting(const BuildInfo& info, std::string_view key);

namespace build_detail {
// Written by the build system.
extern const char* const kModuleVersion;
extern const char* const kRevision;
extern const char* const kModified;
}  // namespace build_detail

}  // namespace pomex::api
