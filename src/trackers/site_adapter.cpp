#include "trackers/site_adapter.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

Result<api::UploadSummary> SiteAdapter::Upload(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kUpload));
  for (const auto& step : prepared.steps) POMEX_RETURN_IF_ERROR(step(ctx, prepared.submission));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, req.Logger};
  auto sent = kit::Submit(ctx, prepared.submission, prepared.rules, locals, prepared.client);
  if (!sent && prepared.failed) return Unexpected(prepared.failed(std::move(sent.error())));
  return sent;
}

Result<api::TrackerDryRunEntry> SiteAdapter::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kDryRun));
  api::TrackerDryRunEntry entry = kit::DryRunEntry(prepared.submission);
  if (prepared.dryRunView) prepared.dryRunView(entry);
  return entry;
}

}  // namespace pomex::trackers
