// The claims step of the metadata service: blocks the trackers on which the release is claimed.
#include "base/format.h"
#include "base/strings.h"
#include "metadata/btn_claims.h"
#include "metadata/claims.h"
#include "metadata/internal.h"
#include "metadata/media_details.h"
#include "metadata/service.h"

namespace pomex::metadata {

namespace {

constexpr std::string_view kBTNClaimsUnchecked = "BTN claims not checked";

}  // namespace

Result<api::PreparedMetadata> Service::ApplyTrackerClaims(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  std::vector<std::string> trackers = trackersWithClaimChecks(meta);
  if (trackers.empty()) {
    logger().Debugf("metadata: tracker claims skipped (no eligible trackers)");
    return meta;
  }
  logger().Debugf("metadata: tracker claims evaluating trackers=%v", trackers);
  for (const std::string& tracker : trackers) {
    if (ctx.Done()) return Unexpected(canceledError(ctx));
    const trackerClaimProvider* provider = resolveTrackerClaimProvider(tracker);
    if (!provider) continue;
    bool checked = true;
    Result<bool> found = provider->hasClaim(ctx, *this, tracker, meta, &checked);
    if (!found) {
      if (ctx.Done()) return Unexpected(found.error());
      // A claims endpoint that is down or missing must not stop the release: the user is told
      // which tracker went unchecked and where its settings are.
      logger().Warnf("metadata: tracker claims check failed tracker=%s err=%v", tracker, found.error());
      api::AddSideLookupWarning(meta, {std::string(api::kSideLookupTrackerClaims), tracker, "trackers." + tracker,
                                       Sprintf("%s claims not checked: %s", tracker, found.error().Message())});
      continue;
    }
    bool claimed = *found;
    // BTN's claims fail open; the user is told they were not checked.
    if (!checked && tracker == "BTN") addLookupWarning(meta, kBTNClaimsUnchecked);
    if (!claimed) continue;
    addMetadataTrackerBlockReason(meta.BlockedTrackers, tracker, api::kBlockReasonClaim);
    std::string reason = tracker == "BTN" ? btnClaimFailureReason(btnClaimWindowGraceHours(cfg()), meta, Time::Now())
                                          : tracker + " has an active claim for this release";
    addMetadataTrackerRuleFailure(meta.TrackerRuleFailures, tracker, kClaimRuleName, reason);
    if (tracker == "BTN") logger().Debugf("metadata: tracker claim match found tracker=%s", tracker);
    else logger().Warnf("metadata: tracker claim match found tracker=%s decision=blocked reason=%s", tracker, kClaimRuleName);
  }
  return meta;
}
}  // namespace pomex::metadata
