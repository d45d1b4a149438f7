// The logger interface every subsystem logs through.
#pragma once

#include <string_view>

#include "base/format.h"

namespace pomex::api {

enum class LogLevel : int { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3, kTrace = 4 };

// A leveled logger taking Go-style formats. Implementations decide what Log writes; Enabled lets
// the formatting be skipped for messages below the level.
class Logger {
 public:
  virtual ~Logger();

  template <class... A>
  void Debugf(std::string_view format, const A&... args) {
    Logf(LogLevel::kDebug, format, args...);
  }
  template <class... A>
  void Errorf(std::string_view format, const A&... args) {
    Logf(LogLevel::kError, format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) {
    Logf(LogLevel::kInfo, format, args...);
  }
  template <class... A>
  void Tracef(std::string_view format, const A&... args) {
    Logf(LogLevel::kTrace, format, args...);
  }
  template <class... A>
  void Warnf(std::string_view format, const A&... args) {
    Logf(LogLevel::kWarn, format, args...);
  }

  virtual bool Enabled(LogLevel level) const = 0;
  // One formatted message at level.
  virtual void Log(LogLevel level, std::string_view message) = 0;

 private:
  template <class... A>
  void Logf(LogLevel level, std::string_view format, const A&... args) {
    if (!Enabled(level)) return;
    Log(level, Sprintf(format, args...));
  }
};

// Discards everything.
class NopLogger final : public Logger {
 public:
  bool Enabled(LogLevel) const override { return false; }
  void Log(LogLevel, std::string_view) override {}
};

}  // namespace pomex::api
