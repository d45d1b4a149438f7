/*
 * Turns a prepared release into one NBL upload request and reads the site's answer. Prepare first
 * lets prepareUploadState check the settings and collect the fields, then nblSubmission lays them
 * out as a request. For a real upload it also attaches the rules that run later: one reads the
 * reply through extractUploadLinkAndID, the other handles the torrent copy. A dry run takes the
 * same path but stops before those rules, so it meets the same preparation errors.
 * BuildDescription stands apart, and its text is not among the upload fields.
 */
#include "trackers/impl/nbl/adapter.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::nbl {

namespace kit = commonhttp;

namespace {

// The pattern is compiled once, on the first call, and the language makes that initialization
// thread-safe. It is not anchored, so the id may stand anywhere in the link: "t.php?id=77&hash=x"
// captures 77.
const Regexp& nblTorrentIDPattern() {
  static const Regexp re = Regexp::MustCompile(R"(id=(\d+))");
  return re;
}

// A member's text: a string trimmed, a number in plain digits, true/false; "" for null, absent
// or a nested value.
std::string nblString(const json::Value* v) {
  // Lists and objects are turned away before Marshal, otherwise their JSON text would pass for a
  // link.
  if (!v || v->is_null() || v->is_structured()) return "";
  auto text = kit::JSONScalarText(json::Marshal(*v), kit::NumberText::kShortest);
  return std::string(strings::TrimSpace(text.value_or("")));
}

std::string nblEndpoint(const UploadRequest& req) {
  return kit::JoinURL(kit::BaseURL(kTrackerID, req.TrackerConfig.URL), kUploadPath);
}

kit::Submission nblSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.build_step = kit::kRequestBuildStep;
  sub.tracker = std::string(kTrackerID);
  sub.url = nblEndpoint(req);
  // A dry run reports this address, so it is copied from the one the request uses instead of being
  // built a second time.
  sub.endpoint = sub.url;
  sub.max_reply_bytes = kMaxReplyBytes;
  // The fields come from a std::map, so they are added in key order, from action to tvmazeid,
  // whatever order they were written in.
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  // Only the torrent's path is handed over, not its bytes, so the file must still be there when
  // the submission is read.
  sub.files.push_back({std::string(kFileField), std::string(kFileName), st.torrentPath, "", ""});
  sub.release_name = UploadNameOf(req.Meta);
  sub.description_group = std::string(kDescriptionGroup);
  return sub;
}

}  // namespace

// Checks run from the outside in: empty body, unreadable JSON, error member, then link and id. The
// error comes before the link, so a reply holding both is a failure. An error of null, false or ""
// counts as no error.
Result<uploadLink> extractUploadLinkAndID(std::string_view body) {
  const Error down = errors::New("trackers: NBL json decode error, the API is probably down");
  if (strings::TrimSpace(body).empty()) return Unexpected(errors::New("trackers: NBL upload reply was empty"));
  // Only these members are asked for, and "result.link" names a nested one. A member read further
  // down has to be listed here as well.
  static constexpr std::string_view kMembers[] = {"error", "link", "result.link"};
  auto parsed = kit::ReadReplyMembers(body, kMembers, kMaxReplyBytes);
  // Valid JSON that is not an object, such as [1,2], gets the same error as an HTML page.
  if (!parsed || !parsed->is_object()) return Unexpected(down);
  // A 2xx answer may still be a refusal: an error member is never a success.
  if (const json::Value* e = json::FindExact(*parsed, "error"); e && !e->is_null() && *e != false && *e != "") {
    // Only the kind of a list or an object is kept: the kit finds the words inside it.
    std::string detail = e->is_string()                    ? kit::RedactErrorDetail(e->get<std::string>())
                         : e->is_object() || e->is_array() ? kit::ExtractHTTPErrorDetail(body)
                                                           : kit::RedactErrorDetail(json::Marshal(*e));
    // The detail follows the kind of the error: the number 3 ends as "NBL api error: 3", while
    // {"message":"Bad category"} ends as "NBL api error: Bad category".
    return Unexpected(errors::New(Sprintf("trackers: NBL api error: %s", detail)));
  }
  uploadLink out;
  // The top-level link wins. The one inside result is read only when this comes out empty, which
  // covers an absent, null or blank link.
  out.link = nblString(json::FindExact(*parsed, "link"));
  if (out.link.empty()) {
    if (const json::Value* result = json::FindExact(*parsed, "result"); result && result->is_object())
      out.link = nblString(json::FindExact(*result, "link"));
  }
  // Element 0 is the whole match and element 1 the digits, so a size above 1 means the pattern
  // matched. Without a match the id stays empty and the reply is refused, even though a link was
  // found.
  std::vector<std::string> m = nblTorrentIDPattern().FindStringSubmatch(out.link);
  if (m.size() > 1) out.id = std::string(strings::TrimSpace(m[1]));
  if (out.id.empty())
    return Unexpected(errors::New(
        Sprintf("trackers: NBL upload reply carried no torrent id: %s", kit::ExtractHTTPErrorDetail(body))));
  return out;
}

// Gathers everything that can fail locally before a request exists. A missing key is classed as a
// settings error, while a missing torrent or report is a preparation error, so callers can tell
// the two apart.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  POMEX_RETURN_IF_ERROR(CheckNotCanceled(ctx));
  const std::string key(strings::TrimSpace(req.TrackerConfig.APIKey));
  if (key.empty())
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, errors::New("trackers: NBL missing api_key")));
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, Errorf("trackers: %w", torrent.error())));
  const std::string reportPath(strings::TrimSpace(req.Meta.DarodIrarTextPath));
  if (reportPath.empty())
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, errors::New("trackers: NBL missing darodirar text")));
  // The read is capped, and the text goes into its field unchanged, including a final newline.
  auto report = files::ReadFile(reportPath, kMaxReportTextBytes);
  if (!report)
    return Unexpected(kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID,
                                    Errorf("trackers: NBL read darodirar: %w", report.error())));
  uploadState st;
  st.torrentPath = *torrent;
  // An unknown TVmaze id is sent as "0" rather than left out, so the form has six fields in each
  // case. The category is "3" for a pack and "1" otherwise.
  st.fields = {
      {"action", "upload"},   {"ignoredupes", "1"},
      {"api_key", key},       {"tvmazeid", std::to_string(req.Meta.ExternalIDs.TVmazeID)},
      {"darodirar", *report}, {"category", req.Meta.TVPack ? "3" : "1"},
  };
  return st;
}

Result<PreparedUpload> Definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  PreparedUpload out;
  out.submission = nblSubmission(st, req);
  // The rules below deal with a reply, and a dry run has none, so the submission alone is
  // returned.
  if (purpose == Purpose::kDryRun) return out;
  out.rules.read_step = "read response";
  // The callback runs after Prepare has returned, so it captures nothing and works from the reply
  // it is given.
  out.rules.accept = [](const kit::Reply& reply) -> Result<api::UploadSummary> {
    POMEX_ASSIGN_OR_RETURN(uploadLink got, extractUploadLinkAndID(reply.body));
    return OneTorrent(kTrackerID, got.id, got.link);
  };
  out.rules.after =
      TorrentCopyStep(req, kTrackerID, st.torrentPath, std::string(kTorrentSource), TorrentComment::kDownload);
  return out;
}

Result<DescriptionResult> Definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  POMEX_RETURN_IF_ERROR(CheckNotCanceled(ctx));
  // Assets that cannot be loaded do not fail the call: the helper returns a plain value, and the
  // description is then built from empty assets.
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kFailedWithSource);
  return DescriptionResult{std::string(kDescriptionGroup), std::string(strings::TrimSpace(assets.Description))};
}

std::shared_ptr<trackers::Definition> New() { return std::make_shared<Definition>(); }

}  // namespace pomex::trackers::impl::nbl
