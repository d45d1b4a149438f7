// A logger for the provider tests that keeps every line it is given, at every level.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"

namespace pomex::metadata::metautil::testing {

// Keeps log lines in arrival order behind one mutex, so code under test may log from several
// threads while the test reads.
class RecordingLogger final : public api::Logger {
 public:
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(level, std::string(message));
  }
  // Returns a copy made under the lock, so the result stays valid while more lines arrive.
  std::vector<std::string> Lines(api::LogLevel level) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [l, m] : lines_) {
      if (l == level) out.push_back(m);
    }
    return out;
  }
  bool Has(api::LogLevel level, std::string_view text) const {
    // Lines takes the lock itself; holding mu_ here as well would lock a non-recursive mutex
    // twice.
    for (const auto& line : Lines(level)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<api::LogLevel, std::string>> lines_;
};

}  // namespace pomex::metadata::metautil::testing
