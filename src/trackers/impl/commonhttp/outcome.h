// What became of one upload, as the framework reads it: a typed failure kind instead of words
// of a message, and the "uploaded with warnings" outcome of an upload the site accepted while a
// later local step (the tracker's torrent file) failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

enum class UploadErrorKind {
  kSettings,   // a setting the upload needs is missing or unusable (key, address)
  kBlocked,    // the release may not go to this tracker; nothing was sent
  kPrepare,    // a local step before sending failed (files, texts, fields)
  kRequest,    // the request could not be built
  kTransport,  // no reply: connection, TLS, time-out
  kCanceled,   // the caller's context ended
  kRejected,   // the site answered and refused the upload
  kBadReply,   // the site answered something that cannot be read as success or refusal
};

// "settings", "blocked", ... for logs and records.
std::string_view UploadErrorKindName(UploadErrorKind kind);

// A failed upload of one tracker. The message is the wrapped error's, unchanged, so a kind can
// be given to any error without changing what the user reads.
class UploadError final : public ErrorNode {
 public:
  UploadError(UploadErrorKind kind, std::string tracker, Error cause, int status, bool sentUnanswered = false)
      : kind_(kind),
        tracker_(std::move(tracker)),
        cause_(std::move(cause)),
        status_(status),
        sentUnanswered_(sentUnanswered) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }

  UploadErrorKind kind() const { return kind_; }
  const std::string& tracker() const { return tracker_; }
  int status() const { return status_; }  // the reply's status for kRejected and kBadReply, else 0
  // The upload request had reached the site and no answer came (a time-out, a cancel): the site
  // may hold the upload.
  bool sentUnanswered() const { return sentUnanswered_; }

 private:
  UploadErrorKind kind_;
  std::string tracker_;
  Error cause_;
  int status_;
  bool sentUnanswered_;
};

// err with a kind (err nil gives nil). A cancelled or expired context in err's chain always
// makes kCanceled, whatever the step.
Error Classify(UploadErrorKind kind, std::string_view tracker, Error err, int status = 0, bool sentUnanswered = false);
// The kind of the first UploadError in the chain; kCanceled for a bare context error; nullopt
// for an error no one classified.
std::optional<UploadErrorKind> KindOf(const Error& err);
// Whether the first UploadError in the chain says that the upload went out unanswered.
bool SentUnanswered(const Error& err);

// The site accepted the upload (the summary holds its id and links) and a later local step
// failed. Returned as the error of Upload so that the framework records the upload as done
// "with warnings" and neither drops the links nor retries.
class UploadedWithWarnings final : public ErrorNode {
 public:
  UploadedWithWarnings(std::string tracker, api::UploadSummary summary, Error warning)
      : tracker_(std::move(tracker)), summary_(std::move(summary)), warning_(std::move(warning)) {}
  // "<TRACKER> uploaded with warnings: <warning>"
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {warning_}; }

  const std::string& tracker() const { return tracker_; }
  const api::UploadSummary& summary() const { return summary_; }
  const Error& warning() const { return warning_; }

 private:
  std::string tracker_;
  api::UploadSummary summary_;
  Error warning_;
};

inline constexpr std::string_view kUploadedWithWarnings = "uploaded with warnings";

// What became of one upload, read from its adapter's result: the site has it (kUploaded), has it
// while a later local step failed (kUploadedWithWarnings, the error an UploadedWithWarnings), said
// no (kRefused: a kRejected failure), or the upload failed on the way (kFailed).
enum class UploadOutcome { kUploaded, kUploadedWithWarnings, kRefused, kFailed };
UploadOutcome OutcomeOf(const Result<api::UploadSummary>& result);

}  // namespace pomex::trackers::impl::commonhttp
