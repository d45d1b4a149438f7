#include "trackers/site_adapter.h"

#include "base/format.h"
#include "httpclient/client.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

namespace {

// Said in front of a submission's time-out once the request had reached the site: the screen
// reads it to warn before a retry makes a second copy.
constexpr std::string_view kMayHaveTaken =
    "the upload was sent and the site did not answer in time: it may have taken it";

// The request's own deadline, not the connect one: the connection was made and the upload sent.
bool timedOutAfterSending(const Error& err) {
  const auto* t = errors::As<httpclient::TransportError>(err);
  return t && t->kind() == httpclient::TransportErrorKind::kTimeout && t->curl_code() == 0;
}

}  // namespace

Result<api::UploadSummary> SiteAdapter::Upload(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(PreparedUpload prepared, Prepare(ctx, req, Purpose::kUpload));
  for (const auto& step : prepared.steps) POMEX_RETURN_IF_ERROR(step(ctx, prepared.submission));
  kit::Locals locals{req.AppConfig.MainSettings.DBPath, &req.Meta, req.Logger};
  const Context& sendCtx = prepared.sendContext ? *prepared.sendContext : ctx;
  auto sent = kit::Submit(sendCtx, prepared.submission, prepared.rules, locals, prepared.client);
  if (!sent && prepared.resend) {
    if (std::optional<ResentUpload> again = prepared.resend(sent.error()))
      sent = kit::Submit(sendCtx, again->submission, again->rules, locals, prepared.client);
  }
  if (!sent) {
    Error err = prepared.failure ? prepared.failure(sent.error()) : sent.error();
    if (timedOutAfterSending(sent.error())) err = Errorf("%s: %w", kMayHaveTaken, err);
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
