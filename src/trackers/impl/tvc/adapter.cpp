#include "trackers/impl/tvc/adapter.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/tvc/payload.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::tvc {

namespace kit = commonhttp;

namespace {

std::shared_ptr<api::Logger> loggerOf(const std::shared_ptr<api::Logger>& logger) {
  if (logger) return logger;
  return std::make_shared<api::NopLogger>();
}

// The member "data" of the answer as text ("" when absent or not a scalar). The answer may
// start with a line of other text before the JSON object. A body that is JSON as it stands is
// read whole, so a trailing line break or an indented answer is not cut into pieces.
// An answer of 200 that says "success": false and names no torrent is the site's refusal,
// never an upload: the body's own words say why. One that names a torrent is taken at it.
struct tvcAnswer {
  std::string torrentURL;
  bool refused = false;
};

Result<tvcAnswer> readAnswer(std::string_view body) {
  static constexpr std::string_view kMembers[] = {"data", "success"};
  auto parsed = kit::ReadReplyMembers(body, kMembers);
  if (!parsed && body.size() <= static_cast<size_t>(kit::kMaxJSONReplyBytes)) {
    std::string_view answer = body;
    if (size_t nl = answer.find('\n'); nl != std::string_view::npos) answer = answer.substr(nl + 1);
    parsed = kit::ReadReplyMembers(answer, kMembers);
  }
  if (!parsed) return Unexpected(Errorf("trackers: TVC decode response: %w", parsed.error()));
  if (parsed->is_null()) return tvcAnswer{};  // decodes to an empty table
  if (!parsed->is_object()) {
    std::string kind = parsed->is_boolean() ? "bool" : parsed->type_name();
    return Unexpected(
        Errorf("trackers: TVC decode response: %w",
               errors::New(Sprintf("json: cannot unmarshal %s into Go value of type map[string]interface {}", kind))));
  }
  tvcAnswer out;
  if (const json::Value* data = json::FindExact(*parsed, "data")) {
    auto text = kit::JSONScalarText(json::Marshal(*data), kit::NumberText::kShortest);
    out.torrentURL = std::string(strings::TrimSpace(text.value_or("")));
  }
  const json::Value* success = json::FindExact(*parsed, "success");
  out.refused = out.torrentURL.empty() && success != nullptr && success->is_boolean() && !success->get<bool>();
  return out;
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

std::string torrentIDFromURL(std::string_view url) {
  std::string_view u = strings::TrimRight(url, "/");
  size_t slash = u.rfind('/');
  return std::string(slash == std::string_view::npos ? u : u.substr(slash + 1));
}

namespace {

// TVC's form as the kit sends it: the key in the query, a browser's User-Agent, no cookies.
kit::Submission tvcSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.endpoint = kit::JoinURL(baseURL(req.TrackerConfig), kUploadPath);
  sub.url = sub.endpoint + "?api_token=" + web::QueryEscape(strings::TrimSpace(req.TrackerConfig.APIKey));
  sub.headers.Set("User-Agent", std::string(kUserAgent));
  sub.timeout = kUploadTimeout;
  sub.max_reply_bytes = kit::kMaxJSONReplyBytes;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({"torrent", pathutil::Base(st.torrentPath), st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.validationReason;
  return sub;
}

// Only 200 is a success; its answer names the torrent; a refusal leaves a diagnostic; the
// tracker's own torrent is written once the site holds the upload.
kit::ReplyRules tvcReplyRules(const UploadRequest& req, const std::string& uploadedTorrent,
                              const std::shared_ptr<api::Logger>& logger) {
  kit::ReplyRules rules;
  rules.success = [](int status) { return status == 200; };
  rules.failure_limit = kFailureBodyLimit;
  rules.failure_artifact = ".txt";
  rules.read_step = "read upload response";
  rules.accept = [logger](const kit::Reply& reply) -> Result<api::UploadSummary> {
    auto answer = readAnswer(reply.body);
    if (!answer)
      return Unexpected(kit::Classify(kit::UploadErrorKind::kBadReply, kTrackerID, answer.error(), reply.status));
    if (answer->refused) return Unexpected(kit::UploadHTTPError(kTrackerID, reply.status, reply.preview));
    const std::string* torrentURL = &answer->torrentURL;
    if (torrentURL->empty()) logger->Warnf("trackers: TVC upload answer carried no torrent address");
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back(
        {std::string(kTrackerID), torrentIDFromURL(*torrentURL), *torrentURL, *torrentURL, ""});
    return summary;
  };
  std::string announce(strings::TrimSpace(req.TrackerConfig.AnnounceURL));
  if (announce.empty()) return rules;
  rules.after = TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(kTrackerID), uploadedTorrent, announce,
                                 std::string(kTorrentSource)},
                                req.Meta, TorrentComment::kDownload);
  return rules;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(auto prepared, prepareUploadState(ctx, req));
  auto kept = std::make_shared<decltype(prepared)>(std::move(prepared));
  const uploadState& st = *kept;
  PreparedUpload out;
  out.keep = kept;
  if (purpose == Purpose::kDryRun) {
    out.submission = tvcSubmission(st, req);
    return out;
  }
  std::shared_ptr<api::Logger> logger = loggerOf(req.Logger);
  out.submission = tvcSubmission(st, req);
  out.rules = tvcReplyRules(req, st.torrentPath, logger);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(req.Meta, req.TrackerConfig, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

}  // namespace pomex::trackers::impl::tvc
