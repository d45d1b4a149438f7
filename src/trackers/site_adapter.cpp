/*
 * Turns what an adapter prepared into a sent upload or a dry-run entry. Both paths start with
 * Prepare, but only the upload runs the steps, submits through the kit, may submit a replacement
 * and lets the adapter reword the failure. A failed preparation or step returns at once, so
 * neither resend nor the failure hook sees it.
 */
#include "trackers/site_adapter.h"

#include "base/tracker_id.h"
#include "trackers/impl/commonhttp/outcome.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

Result<api::UploadSummary> SiteAdapter::Upload(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kUpload));
  for (const auto& step : prepared.steps) POMEX_RETURN_IF_ERROR(step(ctx, prepared.submission));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, req.Logger};
  Context sendCtx = prepared.sendContext ? *prepared.sendContext : ctx;
  // An adapter's own send context still tells the caller's watch that the request leaves.
  if (const auto* watch = ctx.Value(kit::kUploadSendWatchKey); watch && prepared.sendContext)
    sendCtx = WithValue(sendCtx, kit::kUploadSendWatchKey, *watch);
  auto sent = kit::Submit(sendCtx, prepared.submission, prepared.rules, locals, prepared.client);
  if (!sent && prepared.resend) {
    // Asked once, with the first failure. A replacement's result overwrites sent, so from here on
    // only the second outcome counts.
    if (std::optional<ResentUpload> again = prepared.resend(sent.error()))
      sent = kit::Submit(sendCtx, again->submission, again->rules, locals, prepared.client);
  }
  if (!sent && prepared.failure) {
    Error err = prepared.failure(sent.error());
    // A failure told in the adapter's own words still says that the upload went out unanswered.
    if (kit::SentUnanswered(sent.error()) && !kit::SentUnanswered(err)) {
      // The kind is read from the failure before rewording, because the adapter's own error may
      // have dropped it; transport stands in when there is none. The reworded error becomes the
      // wrapped cause.
      err = errors::Make<kit::UploadError>(kit::KindOf(sent.error()).value_or(kit::UploadErrorKind::kTransport),
                                           NormalizeTrackerID(req.Tracker), std::move(err), 0, true);
    }
    return Unexpected(std::move(err));
  }
  return sent;
}

Result<api::TrackerDryRunEntry> SiteAdapter::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kDryRun));
  api::TrackerDryRunEntry entry = kit::DryRunEntry(prepared.submission);
  if (prepared.dryRunView) prepared.dryRunView(entry);
  return entry;
}

}  // namespace pomex::trackers
