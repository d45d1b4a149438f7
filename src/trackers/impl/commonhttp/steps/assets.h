// The one step that gives an adapter the release's description assets: the caller's when it
// resolved them (used as they stand), else resolved for the tracker; a failure gives empty
// assets unless the caller's context ended and the adapter stops on that, and is told as the
// adapter always told it.
#pragma once

#include <memory>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"

namespace pomex::trackers {

struct AssetSource {
  std::string_view tracker;  // the assets resolved are this tracker's
  const api::PreparedMetadata* meta = nullptr;
  std::shared_ptr<api::MetadataRepository> repo;
  std::shared_ptr<api::Logger> logger;  // hears the resolution and its failure; none: nothing logged
  const DescriptionAssets* given = nullptr;
  std::string_view label;  // the tracker as a failure names it; "": tracker
};
// The request's repository, logger and given assets, for tracker.
AssetSource AssetsOf(const UploadRequest& req, std::string_view tracker);
AssetSource AssetsOf(const DescriptionRequest& req, std::string_view tracker);

struct AssetPolicy {
  // A failure that is a cancelled or expired context: empty assets as any other failure, or its
  // error returned (as it stands, or "trackers: %w").
  enum class OnCancel { kContinue, kStop, kStopWrapped };
  // What a failure that gives empty assets logs: nothing; the warning "<ID> description assets
  // unavailable, continuing with empty assets: %v"; the warning "trackers: <ID> description assets
  // failed: %v"; the error "trackers: <ID> description assets resolution failed source=%s: %v".
  enum class Tell { kNothing, kUnavailable, kFailed, kFailedWithSource };
  OnCancel cancel = OnCancel::kStop;
  Tell tell = Tell::kUnavailable;
};

Result<DescriptionAssets> DescriptionAssetsFor(const Context& ctx, const AssetSource& src, AssetPolicy policy);
// Empty assets on any failure, told as asked.
DescriptionAssets AssetsOrEmpty(const Context& ctx, const AssetSource& src,
                                AssetPolicy::Tell tell = AssetPolicy::Tell::kNothing);

// An upload's: a cancellation stops it, any other failure is logged and gives empty assets.
Result<DescriptionAssets> UploadAssets(const Context& ctx, const UploadRequest& req, std::string_view tracker);
// A preview's: empty on any failure, nothing logged (nor by the resolution).
DescriptionAssets PreviewAssets(const Context& ctx, const DescriptionRequest& req, std::string_view tracker);

}  // namespace pomex::trackers
