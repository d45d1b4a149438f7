/*
 * Carries a progress reporter inside a context and calls it for each update; without a reporter
 * the update is dropped.
 */
#include "services/screenshots/progress.h"

namespace pomex::services::screenshots {

namespace {
// Private to this file, so other code goes through the two functions below.
const ContextKey<CaptureProgressReporter> kCaptureProgressKey;
}  // namespace

Context WithCaptureProgressReporter(const Context& ctx, CaptureProgressReporter reporter) {
  if (!reporter) return ctx;
  return WithValue(ctx, kCaptureProgressKey, std::move(reporter));
}

void EmitCaptureProgress(const Context& ctx, const CaptureProgressUpdate& update) {
  const CaptureProgressReporter* reporter = ctx.Value(kCaptureProgressKey);
  if (reporter && *reporter) (*reporter)(update);
}

}  // namespace pomex::services::screenshots
