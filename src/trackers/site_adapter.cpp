#include "trackers/site_adapter.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

Result<api::UploadSummary> SiteAdapter::Upload(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kUpload));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, req.Logger};
  return kit::Submit(ctx, prepared.submission, prepared.rules, locals, prepared.client);
}

Result<api::TrackerDryRunEntry> SiteAdapter::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kDryRun));
  api::TrackerDryRunEntry entry = kit::DryRunEntry(prepared.submission);
  if (prepared.dryRunView) prepared.dryRunView(entry);
  return entry;
}

}  // namespace pomex::trackers
