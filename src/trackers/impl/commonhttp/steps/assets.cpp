/*
 * Gets a release's description assets and decides, by policy, whether a failure stops the caller
 * or is told and replaced by empty assets. The AssetsOf overloads gather a request's fields into
 * an AssetSource; DescriptionAssetsFor resolves from it, and the remaining public functions reach
 * it with their own policies. An AssetSource points into the request and views the tracker's text,
 * so both must outlive it.
 */
#include "trackers/impl/commonhttp/steps/assets.h"

#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/service.h"

namespace pomex::trackers {

// The trailing {} leaves label empty, so tell names the failure by tracker.
AssetSource AssetsOf(const UploadRequest& req, std::string_view tracker) {
  return {tracker, &req.Meta, req.Repo, req.Logger, req.Assets, {}};
}

AssetSource AssetsOf(const DescriptionRequest& req, std::string_view tracker) {
  return {tracker, &req.Meta, req.Repo, req.Logger, req.Assets, {}};
}

namespace {

void tell(const AssetSource& src, AssetPolicy::Tell how, const Error& err) {
  if (!src.logger) return;
  const std::string_view label = src.label.empty() ? src.tracker : src.label;
  switch (how) {
    case AssetPolicy::Tell::kNothing:
      return;
    case AssetPolicy::Tell::kUnavailable:
      LogDescriptionAssetResolutionFailure(src.logger, label, &err);
      return;
    case AssetPolicy::Tell::kFailed:
      src.logger->Warnf("trackers: %s description assets failed: %v", NormalizeTrackerID(label), err);
      return;
    case AssetPolicy::Tell::kFailedWithSource:
      src.logger->Errorf("trackers: %s description assets resolution failed source=%s: %v", NormalizeTrackerID(label),
                         strings::TrimSpace(src.meta->SourcePath), err);
      return;
  }
}

}  // namespace

Result<DescriptionAssets> DescriptionAssetsFor(const Context& ctx, const AssetSource& src, AssetPolicy policy) {
  auto resolved = ResolveDescriptionAssetsWithPrepared(ctx, src.tracker, src.repo, src.logger, src.given, *src.meta);
  if (resolved) return std::move(*resolved);
  // Tested before tell, so a stop leaves the telling to whoever receives the error.
  if (policy.cancel != AssetPolicy::OnCancel::kContinue && isContextCancellation(resolved.error())) {
    if (policy.cancel == AssetPolicy::OnCancel::kStopWrapped)
      return Unexpected(Errorf("trackers: %w", resolved.error()));
    return Unexpected(resolved.error());
  }
  tell(src, policy.tell, resolved.error());
  return DescriptionAssets{};
}

DescriptionAssets AssetsOrEmpty(const Context& ctx, const AssetSource& src, AssetPolicy::Tell tell) {
  // Dereferenced unchecked: under kContinue every failure ends in empty assets, so there is a
  // value. A stopping policy here would break that.
  return *DescriptionAssetsFor(ctx, src, {AssetPolicy::OnCancel::kContinue, tell});
}

Result<DescriptionAssets> UploadAssets(const Context& ctx, const UploadRequest& req, std::string_view tracker) {
  // The {} is the default policy: kStop and kUnavailable.
  return DescriptionAssetsFor(ctx, AssetsOf(req, tracker), {});
}

DescriptionAssets PreviewAssets(const Context& ctx, const DescriptionRequest& req, std::string_view tracker) {
  AssetSource src = AssetsOf(req, tracker);
  // Cleared in the copy, not the request; this silences both the resolver and tell.
  src.logger = nullptr;
  return AssetsOrEmpty(ctx, src);
}

}  // namespace pomex::trackers
