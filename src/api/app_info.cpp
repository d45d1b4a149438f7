/*
 * Gathers the version, commit, system and uptime into one record and defines that record's JSON
 * fields. The version and commit come from two process-wide strings guarded by one mutex, and what
 * is empty there is filled from the build information. SetApplicationBuild therefore has to run
 * before the first reader that should see its values. The resolving and formatting steps take
 * their inputs as arguments, so they can be tested without the stored state or the clock.
 */
#include "api/app_info.h"

#include <sys/utsname.h>

#include <mutex>
#include <shared_mutex>

#include "api/record_json.h"
#include "base/strings.h"

namespace pomex::api {

// The order of these calls is the order of the keys in the written JSON, which a test compares as
// exact text.
template <class V>
void JSONFields(ApplicationInfo& s, V& v) {
  v("version", s.Version);
  v("buildIdentifier", s.BuildIdentifier);
  v("runtimeVersion", s.RuntimeVersion);
  v("os", s.OS);
  v("arch", s.Arch);
  v("uptime", s.Uptime);
  v("uptimeSeconds", s.UptimeSeconds);
  v("dvdMenuEngine", s.DVDMenuEngine);
  v("dvdMenuCapabilityStatus", s.DVDMenuCapabilityStatus);
  v("dvdMenuCapabilityMessage", s.DVDMenuCapabilityMessage);
}
POMEX_API_RECORD_JSON(ApplicationInfo)

namespace {

// Build ids are cut to this many characters of the revision.
constexpr size_t kBuildIDLength = 12;

// Set during static initialisation, so uptime does not depend on when it is first asked for. The
// steady clock keeps it unaffected by changes to the system time.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

std::shared_mutex& BuildMutex() {
  static std::shared_mutex mu;
  return mu;
}
// Returns a reference to shared state: hold BuildMutex while using it, exclusively to write,
// shared to read. The same goes for StoredCommit.
std::string& StoredVersion() {
  static std::string v;
  return v;
}
std::string& StoredCommit() {
  static std::string v;
  return v;
}

std::string RuntimeVersionText() { return std::string("gcc ") + __VERSION__; }

}  // namespace

std::optional<BuildInfo> ReadBuildInfo() {
  BuildInfo info;
  info.MainVersion = build_detail::kModuleVersion;
  // Without a revision no settings are added, and the resolved commit stays empty unless one was
  // stored.
  if (*build_detail::kRevision != '\0') {
    info.Settings.push_back({"vcs", "git"});
    info.Settings.push_back({"vcs.revision", build_detail::kRevision});
    info.Settings.push_back({"vcs.modified", build_detail::kModified});
  }
  return info;
}

std::string buildSetting(const BuildInfo& info, std::string_view key) {
  for (const auto& setting : info.Settings) {
    if (setting.Key == key) return setting.Value;
  }
  return "";
}

void SetApplicationBuild(std::string_view version, std::string_view commit) {
  // Both strings change under one lock, so a reader cannot pair a new version with an old commit.
  std::unique_lock lock(BuildMutex());
  StoredVersion() = std::string(strings::TrimSpace(version));
  StoredCommit() = std::string(strings::TrimSpace(commit));
}

// Version and commit are settled separately, so a stored version can appear with a commit taken
// from the build information.
std::pair<std::string, std::string> resolveApplicationBuild(std::string_view storedVersion,
                                                            std::string_view storedCommit,
                                                            const std::optional<BuildInfo>& info) {
  std::string version(storedVersion);
  std::string commit(storedCommit);
  if (!info) return {version.empty() ? std::string("dev") : version, commit};
  if (version.empty()) {
    version = std::string(strings::TrimSpace(info->MainVersion));
    if (version.empty() || version == "(devel)") version = "dev";
  }
  if (commit.empty()) {
    std::string revision(strings::TrimSpace(buildSetting(*info, "vcs.revision")));
    // The cut comes before the suffix, so a long revision marked as modified gives 12 characters
    // plus "-dirty", 18 in all. A stored commit is neither cut nor marked.
    if (revision.size() > kBuildIDLength) revision.resize(kBuildIDLength);
    if (!revision.empty()) {
      commit = revision;
      if (strings::EqualFold(strings::TrimSpace(buildSetting(*info, "vcs.modified")), "true")) commit += "-dirty";
    }
  }
  return {version, commit};
}

std::pair<std::string, std::string> resolvedApplicationBuild() {
  std::string version, commit;
  {
    // The lock covers only the two copies; resolving works on them after it is released.
    std::shared_lock lock(BuildMutex());
    version = StoredVersion();
    commit = StoredCommit();
  }
  return resolveApplicationBuild(version, commit, ReadBuildInfo());
}

std::string formatApplicationUptime(std::chrono::nanoseconds uptime) {
  using namespace std::chrono;
  if (uptime < nanoseconds::zero()) uptime = nanoseconds::zero();
  // Fractions of a second are dropped, so 1999 ms counts as 1 s. For 90061 s, days is 1 and rest
  // is 3661, which gives "1d 1h 1m 1s".
  const int64_t total = duration_cast<seconds>(uptime).count();
  const int64_t days = total / 86400;
  const int64_t rest = total % 86400;
  std::vector<std::string> parts;
  if (days > 0) parts.push_back(Sprintf("%dd", days));
  const int64_t hours = rest / 3600;
  // Once a larger part is present, zeros are kept: 86400 s reads "1d 0h 0m 0s".
  if (hours > 0 || !parts.empty()) parts.push_back(Sprintf("%dh", hours));
  const int64_t minutes = (rest % 3600) / 60;
  if (minutes > 0 || !parts.empty()) parts.push_back(Sprintf("%dm", minutes));
  parts.push_back(Sprintf("%ds", rest % 60));
  return strings::Join(parts, " ");
}

std::string CurrentOS() {
  struct utsname u {};
  if (uname(&u) != 0) return "linux";
  return strings::ToLower(u.sysname);
}

std::string CurrentArch() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  const std::string machine = u.machine;
  if (machine == "x86_64" || machine == "amd64") return "amd64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "386";
  // Covers the 32-bit names such as "armv7l"; the 64-bit names were matched above.
  if (strings::HasPrefix(machine, "armv")) return "arm";
  if (machine == "ppc64le") return "ppc64le";
  if (machine == "s390x") return "s390x";
  if (machine == "riscv64") return "riscv64";
  // An unlisted machine name passes through unchanged.
  return machine;
}

ApplicationInfo CurrentApplicationInfo() {
  auto uptime = std::chrono::steady_clock::now() - kProcessStart;
  if (uptime < std::chrono::steady_clock::duration::zero()) uptime = std::chrono::steady_clock::duration::zero();
  auto [version, build] = resolvedApplicationBuild();
  ApplicationInfo info;
  info.Version = version;
  info.BuildIdentifier = build;
  info.RuntimeVersion = RuntimeVersionText();
  info.OS = CurrentOS();
  info.Arch = CurrentArch();
  info.Uptime = formatApplicationUptime(std::chrono::duration_cast<std::chrono::nanoseconds>(uptime));
  // Taken from the same reading as the text above, so the two agree.
  info.UptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(uptime).count();
  return info;
}

}  // namespace pomex::api
