// Progress of a capture, one update per finished frame, through a reporter the caller puts into
// the operation's context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"

namespace pomex::services::screenshots {

inline constexpr std::string_view kCaptureProgressCompleted = "completed";
inline constexpr std::string_view kCaptureProgressFailed = "failed";

struct CaptureProgressUpdate {
  std::string SourcePath;
  std::string Purpose;
  int64_t Index = 0;      // the selection's index
  std::string Status;     // "completed" or "failed"
  std::string Message;    // the failure, sanitised; empty on success
  std::string Path;       // the written file on success
  int64_t Completed = 0;  // frames finished so far, failed ones included
  int64_t Total = 0;      // frames queued for capture
};

// Called once per frame, from the worker that finished it; calls never overlap.
using CaptureProgressReporter = std::function<void(const CaptureProgressUpdate&)>;

// A context carrying the reporter; with no reporter, ctx itself.
Context WithCaptureProgressReporter(const Context& ctx, CaptureProgressReporter reporter);
void EmitCaptureProgress(const Context& ctx, const CaptureProgressUpdate& update);

}  // namespace pomex::services::screenshots
