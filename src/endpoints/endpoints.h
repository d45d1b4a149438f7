// One table of the external addresses the program does not take from the settings: metadata
// providers, the scene database, image hosts and the tracker APIs that have no `url` setting.
// Callers ask for an address by name; nothing else reads an address from the environment.
//
// At start the program may load overrides from a JSON object of name -> base address in the
// file named by POMEX_ENDPOINTS (tests point the real program at loopback fakes this way).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::endpoints {

inline constexpr std::string_view kEnvironmentVariable = "POMEX_ENDPOINTS";
// The override file is small; anything larger is refused rather than read.
inline constexpr size_t kMaxOverrideFileBytes = 64 * 1024;

struct Entry {
  std::string_view name;
  std::string_view defaultBase;  // scheme and host, with a path where the service has one; no trailing "/"
  std::string_view what;
};

// Every known address, in name order.
std::span<const Entry> Table();

// The base address of a named service: its override when one is loaded, else its default.
// Asking for a name that is not in the table is a programming error: the answer is empty.
std::string Base(std::string_view name);

// What a load applied: the file and the overridden names with their addresses.
struct Overrides {
  std::string file;
  std::map<std::string, std::string> addresses;
};

// Reads the override file named by POMEX_ENDPOINTS, when the variable is set and not blank,
// and makes its addresses current. An unset variable loads nothing and answers an empty file.
// A file that cannot be read, is not a JSON object of texts, names an unknown service or
// gives an address that is not an absolute http(s) URL fails, and nothing is applied.
Result<Overrides> LoadFromEnvironment();
Result<Overrides> LoadFile(const std::string& path);

// Drops every override (tests).
void ResetOverrides();

}  // namespace pomex::endpoints
