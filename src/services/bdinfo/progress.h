// The progress reporter of the Blu-ray report service: a function taking one output line of the
// analyser, carried in the call's context so that callers far above the service can listen.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/context.h"

namespace pomex::services::bdinfo {

using ProgressReporter = std::function<void(const std::string& line)>;

namespace detail {
// Inline, so every translation unit names the one key.
inline const ContextKey<ProgressReporter> progressReporterKey;
}  // namespace detail

// ctx carrying the reporter; with no reporter, ctx itself.
inline Context WithProgressReporter(const Context& ctx, ProgressReporter reporter) {
  if (!reporter) return ctx;
  return WithValue(ctx, detail::progressReporterKey, std::move(reporter));
}

// The context's reporter, or none.
inline ProgressReporter progressReporterFromContext(const Context& ctx) {
  const ProgressReporter* r = ctx.Value(detail::progressReporterKey);
  return r ? *r : ProgressReporter();
}

}  // namespace pomex::services::bdinfo
