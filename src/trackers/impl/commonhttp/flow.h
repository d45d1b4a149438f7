// The upload flow every adapter runs: its preparation builds a Submission once; the dry run
// shows it (DryRunEntry) or the kit sends it (Submit), reads the reply within its cap, tells a
// success status from a refusal, lets the adapter's reply rules find the torrent, and runs the
// local steps after acceptance (the tracker's torrent) so that their failure keeps the links.
// An adapter holds only its fields (the Submission) and its reply rules (ReplyRules).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/guard.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/replies.h"

namespace pomex::trackers::impl::commonhttp {

inline constexpr const char* kRequestBuildStep = "request build";

// Time-out of a tracker request unless the adapter's Part gives its own.
inline constexpr std::chrono::seconds kDefaultRequestTimeout{45};
inline constexpr std::string_view kDefaultUserAgent = "pomex";
inline constexpr std::string_view kDryRunReady = "ready";
inline constexpr std::string_view kDryRunBlocked = "blocked";
inline constexpr std::string_view kDryRunGenerated = "dry-run payload generated";

// kRaw sends raw_body as it stands (a JSON API); the fields are then only what the dry run shows.
enum class BodyEncoding { kMultipart, kURLEncoded, kRaw };

// One upload request as the adapter prepared it, with what the dry run shows beside it.
struct Submission {
  std::string tracker;  // upper case
  std::string method = "POST";
  std::string url;       // as sent (may carry a key in its query)
  std::string endpoint;  // as the dry run shows it; blank: url, redacted
  httpclient::Headers headers;
  FormFields fields;             // in order, repeats kept ("screen[]")
  std::vector<FileField> files;  // after the fields
  BodyEncoding encoding = BodyEncoding::kMultipart;
  std::string raw_body;          // kRaw only
  std::string raw_content_type;  // kRaw only ("application/json")
  std::chrono::milliseconds timeout = kDefaultRequestTimeout;
  // No reply is read past this (a success past it fails); 0 or less: kMaxUploadResponseBytes.
  int64_t max_reply_bytes = 0;
  std::optional<httpclient::RedirectPolicy> redirect;  // unset: followed (POST turns GET on 301-303)
  std::optional<httpclient::AddressPolicy> address_policy;
  // For an address taken from outside: its URL validated before sending, every dialled address
  // and every redirect hop held to the guard (over address_policy). None: the tracker's own site.
  std::shared_ptr<const PublicAddressGuard> guard;
  std::shared_ptr<web::CookieJar> cookie_jar;  // none: no cookies but the headers'
  // The step of a request that cannot be built: "trackers: <ID> <build_step>: <cause>"; the
  // sites whose words are "<ID> request build" set kRequestBuildStep.
  std::string build_step = "build upload request";

  // For the dry run.
  std::string release_name;
  std::string description;
  std::string description_group;
  std::optional<api::TrackerQuestionnaire> questionnaire;
  // Why the release may not go; "" when it may. Submit refuses a blocked submission unsent.
  std::string blocked;
  // Shown instead of "dry-run payload generated[; <blocked>]" when set.
  std::string dry_run_message;
};

// A reply as the reply rules see it: the final address after redirects, the body read whole
// for a success status (else up to the failure limit) and its preview.
struct Reply {
  int status = 0;
  std::string final_url;
  httpclient::Headers headers;
  std::string body;
  std::string preview;  // the first failure_limit bytes
};

struct ReplyRules {
  // The statuses read whole and handed to accept; every other one is a refusal.
  std::function<bool(int)> success = [](int s) { return s >= 200 && s <= 299; };
  // A refusal's body is read only this far.
  int64_t failure_limit = 65536;
  // Extension of the failure artifact of a refusal (".txt", ".html", ".json"); "" writes none.
  std::string failure_artifact;
  // The words of a failed read: "trackers: <ID> <read_step>: %w".
  std::string read_step = "read response body";
  // The error of a refused status; unset: UploadHTTPError(tracker, status, preview).
  std::function<Error(const Reply&)> refused;
  // A success status: the torrent the site made, or the error of a refusal or an unreadable
  // reply told in the body (classified kRejected unless the rule classified it itself).
  std::function<Result<api::UploadSummary>(const Reply&)> accept;
  // Local steps once the site accepted (writing the tracker's torrent); may fill the summary.
  // A failure makes the outcome "uploaded with warnings".
  std::function<Status(const Context&, api::UploadSummary&)> after;
};

// Told when an upload request leaves and when what became of it is known, so that the fact that
// it went out is stored before its answer is awaited. The framework puts one in the context of
// each upload it runs (kUploadSendWatchKey); Submit tells the one its context carries.
class UploadSendWatch {
 public:
  virtual ~UploadSendWatch() = default;
  // Just before the request's bytes may leave. A failure keeps the request unsent.
  virtual Status Leaving() = 0;
  // The site's answer was read, or the request provably never left: nothing of it is left
  // unanswered. Not told when the answer never came.
  virtual void Settled() = 0;
  // Told Leaving and not Settled since: the site may hold the upload. Asked by whoever ends an
  // upload the adapter did not finish (an exception thrown through it).
  virtual bool Unanswered() const = 0;
};
inline const ContextKey<std::shared_ptr<UploadSendWatch>> kUploadSendWatchKey;

// Where the kit writes failure artifacts and logs.
struct Locals {
  std::string db_path;
  const api::PreparedMetadata* meta = nullptr;
  std::shared_ptr<api::Logger> logger;  // none: nothing logged
};

// The dry-run entry of a submission: payload (repeats joined with ", ") and files as they
// would be sent, "ready" or "blocked". Keys stay as sent: the orchestration core masks them.
api::TrackerDryRunEntry DryRunEntry(const Submission& sub);

// The request of a submission, with the kit's time-out, cap and User-Agent.
Result<httpclient::Request> BuildRequest(const Submission& sub);

// Sends the submission and reads the reply by the rules. Errors carry an UploadErrorKind; an
// accepted upload whose after-step failed returns UploadedWithWarnings with the summary.
// client: unset, a new client with the submission's time-out.
Result<api::UploadSummary> Submit(const Context& ctx, const Submission& sub, const ReplyRules& rules,
                                  const Locals& locals, const httpclient::Client* client = nullptr);

// Where a site leaves the new torrent's id when the final URL does not show it.
struct IDPlace {
  // kAgreeingElements: every match of the pattern in the body (the site's elements that name the
  // new torrent, such as its download links) names the same id; none or two ids give none.
  enum class Kind { kNone, kJSONMember, kHeader, kBodyPattern, kAgreeingElements };
  Kind kind = Kind::kNone;
  // The member path ("data.id", "torrent_id"), the header name ("Location") or an RE2 pattern
  // with one capture group.
  std::string name;
};
// The id from the final URL first (the first capture of the first url pattern that matches),
// then from the one named place; "" when neither has one.
std::string TorrentID(const Reply& reply, const std::vector<std::string>& urlPatterns, const IDPlace& place);

}  // namespace pomex::trackers::impl::commonhttp
