#include "trackers/impl/commonhttp/outcome.h"

#include "base/context.h"
#include "base/tracker_id.h"
#include "httpclient/client.h"

namespace pomex::trackers::impl::commonhttp {

std::string_view UploadErrorKindName(UploadErrorKind kind) {
  switch (kind) {
    case UploadErrorKind::kSettings:
      return "settings";
    case UploadErrorKind::kBlocked:
      return "blocked";
    case UploadErrorKind::kPrepare:
      return "prepare";
    case UploadErrorKind::kRequest:
      return "request";
    case UploadErrorKind::kTransport:
      return "transport";
    case UploadErrorKind::kCanceled:
      return "canceled";
    case UploadErrorKind::kRejected:
      return "rejected";
    case UploadErrorKind::kBadReply:
      return "bad reply";
  }
  return "unknown";
}

namespace {

// The caller's context ended; a request's own time-out also reads as a deadline but is a
// transport failure.
bool contextEnded(const Error& err) {
  if (errors::Is(err, ErrCanceled)) return true;
  return errors::Is(err, ErrDeadlineExceeded) && !errors::Is(err, httpclient::ErrTimeout);
}

}  // namespace

Error Classify(UploadErrorKind kind, std::string_view tracker, Error err, int status, bool sentUnanswered) {
  if (!err) return err;
  // A kind given closer to the cause wins.
  if (errors::As<UploadError>(err)) return err;
  if (contextEnded(err)) kind = UploadErrorKind::kCanceled;
  return errors::Make<UploadError>(kind, NormalizeTrackerID(tracker), std::move(err), status, sentUnanswered);
}

bool SentUnanswered(const Error& err) {
  const auto* typed = errors::As<UploadError>(err);
  return typed && typed->sentUnanswered();
}

std::optional<UploadErrorKind> KindOf(const Error& err) {
  if (const auto* typed = errors::As<UploadError>(err)) return typed->kind();
  if (err && contextEnded(err)) return UploadErrorKind::kCanceled;
  return std::nullopt;
}

UploadOutcome OutcomeOf(const Result<api::UploadSummary>& result) {
  if (result) return UploadOutcome::kUploaded;
  if (errors::As<UploadedWithWarnings>(result.error()) != nullptr) return UploadOutcome::kUploadedWithWarnings;
  if (KindOf(result.error()) == UploadErrorKind::kRejected) return UploadOutcome::kRefused;
  return UploadOutcome::kFailed;
}

std::string UploadedWithWarnings::Message() const {
  return tracker_ + " " + std::string(kUploadedWithWarnings) + ": " + warning_.Message();
}

}  // namespace pomex::trackers::impl::commonhttp
