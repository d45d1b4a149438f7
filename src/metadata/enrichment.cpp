// The enrichment steps on the metadata service. Until media details, tracker data and claims
// land here they pass the record on unchanged, so the pipeline runs through.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/btn_claims.h"
#include "metadata/claims.h"
#include "metadata/internal.h"
#include "metadata/service.h"

namespace pomex::metadata {

namespace {

void claimAddBlockReason(api::PreparedMetadata& meta, const std::string& tracker) {
  auto& reasons = meta.BlockedTrackers[tracker];
  for (const std::string& r : reasons)
    if (strings::EqualFold(strings::TrimSpace(r), api::kBlockReasonClaim)) return;
  reasons.emplace_back(api::kBlockReasonClaim);
}

void claimAddRuleFailure(api::PreparedMetadata& meta, const std::string& tracker, api::RuleFailure failure) {
  auto& list = meta.TrackerRuleFailures[tracker];
  for (const api::RuleFailure& f : list)
    if (strings::EqualFold(f.Rule, failure.Rule) && strings::EqualFold(f.Reason, failure.Reason)) return;
  list.push_back(std::move(failure));
}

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
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", canceledError(ctx)));
    const trackerClaimProvider* provider = resolveTrackerClaimProvider(tracker);
    if (!provider) continue;
    bool checked = true;
    POMEX_ASSIGN_OR_RETURN(bool claimed, provider->hasClaim(ctx, *this, tracker, meta, &checked));
    // BTN's claims fail open; the user is told they were not checked.
    if (!checked && tracker == "BTN" &&
        std::find(meta.LookupWarnings.begin(), meta.LookupWarnings.end(), kBTNClaimsUnchecked) == meta.LookupWarnings.end())
      meta.LookupWarnings.emplace_back(kBTNClaimsUnchecked);
    if (!claimed) continue;
    claimAddBlockReason(meta, tracker);
    std::string reason = tracker == "BTN" ? btnClaimFailureReason(btnClaimWindowGraceHours(cfg()), meta, Time::Now())
                                          : tracker + " has an active claim for this release";
    claimAddRuleFailure(meta, tracker, api::RuleFailure{std::string(kClaimRuleName), reason, ""});
    if (tracker == "BTN") logger().Debugf("metadata: tracker claim match found tracker=%s", tracker);
    else logger().Warnf("metadata: tracker claim match found tracker=%s decision=blocked reason=%s", tracker, kClaimRuleName);
  }
  return meta;
}
}  // namespace pomex::metadata
