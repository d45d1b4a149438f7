// The flow every adapter runs, owned once: the adapter prepares its upload (the submission, its
// reply rules with their after-steps, and what its dry run shows beside the submission); the
// flow then shows the dry-run entry, or runs the steps the site wants first (a task it opens,
// images it takes) and sends the submission through the kit, which reads the reply by the rules
// and runs the after-steps once the site accepted it. An adapter object serves one tracker id;
// adapters of many sites make one object per id.
//
//   class definition final : public SiteAdapter {
//    public:
//     definition() : SiteAdapter(kTrackerID) {}
//     Result<DescriptionResult> BuildDescription(...) override;
//    protected:
//     Result<PreparedUpload> Prepare(const Context&, const UploadRequest&, Purpose) override;
//   };
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/flow.h"

namespace pomex::trackers {

// A submission sent once more in place of a refused one, with its own rules.
struct ResentUpload {
  impl::commonhttp::Submission submission;
  impl::commonhttp::ReplyRules rules;
};

// What an adapter's preparation hands the flow.
struct PreparedUpload {
  impl::commonhttp::Submission submission;
  // The reply rules and after-steps; read only for an upload.
  impl::commonhttp::ReplyRules rules;
  // The client the submission goes through (a session's); none: the kit's own.
  const httpclient::Client* client = nullptr;
  // The dry run's changes to the submission's entry (files left out, debug sections); none: the
  // entry as the kit builds it.
  std::function<void(api::TrackerDryRunEntry&)> dryRunView;
  // The context the submission is sent under (one that outlives a late cancellation of the
  // caller's); none: the caller's.
  std::optional<Context> sendContext;
  // Given the failure of the submission: the one to send in its place once (the site refused a
  // value it names); none: the failure stands.
  std::function<std::optional<ResentUpload>(const Error&)> resend;
  // The failure of the upload as the user reads it (a secret it quotes masked); none: as it is.
  std::function<Error(Error)> failure;
  // What the rules and the client refer to (a session, the ids found), kept for the flow.
  std::shared_ptr<const void> keep;
  // An upload in several requests: run in order before the submission, for an upload only; each
  // may complete the submission from what the site answered. The first failure is the upload's.
  std::vector<std::function<Status(const Context&, impl::commonhttp::Submission&)>> steps;
};

class SiteAdapter : public Definition, public UploadDryRunBuilder, public DescriptionBuilder {
 public:
  enum class Purpose { kDryRun, kUpload };

  explicit SiteAdapter(std::string_view tracker) : tracker_(tracker) {}
  std::string Name() const final { return tracker_; }
  // Prepare for an upload, run its steps, then the kit's Submit with the adapter's rules.
  Result<api::UploadSummary> Upload(const Context& ctx, const UploadRequest& req) final;
  // Prepare for a dry run, then the kit's entry of the submission, as the adapter views it.
  Result<api::TrackerDryRunEntry> BuildUploadDryRun(const Context& ctx, const UploadRequest& req) final;

 protected:
  // The payload from the release: for a dry run nothing may be sent that the dry run does not
  // show (no upload, no login the Part does not allow).
  virtual Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) = 0;

 private:
  std::string tracker_;
};

}  // namespace pomex::trackers
