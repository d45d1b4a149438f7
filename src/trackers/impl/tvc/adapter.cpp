#include "trackers/impl/tvc/adapter.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/dry_run.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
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
Result<std::string> torrentURLFromAnswer(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed) {
    std::string_view answer = body;
    if (size_t nl = answer.find('\n'); nl != std::string_view::npos) answer = answer.substr(nl + 1);
    parsed = json::Parse(answer);
  }
  if (!parsed) return Unexpected(Errorf("trackers: TVC decode response: %w", parsed.error()));
  if (parsed->is_null()) return std::string();  // decodes to an empty table
  if (!parsed->is_object()) {
    std::string kind = parsed->is_boolean() ? "bool" : parsed->type_name();
    return Unexpected(Errorf("trackers: TVC decode response: %w",
                             errors::New(Sprintf("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                                                 kind))));
  }
  const json::Value* data = json::FindExact(*parsed, "data");
  if (!data) return std::string();
  auto text = kit::JSONScalarText(json::Marshal(*data), kit::NumberText::kShortest);
  return std::string(strings::TrimSpace(text.value_or("")));
}

}  // namespace

std::string baseURL(const config::TrackerConfig& tc) { return kit::BaseURL(kTrackerID, tc.URL); }

std::string torrentIDFromURL(std::string_view url) {
  std::string_view u = strings::TrimRight(url, "/");
  size_t slash = u.rfind('/');
  return std::string(slash == std::string_view::npos ? u : u.substr(slash + 1));
}

std::string definition::Name() const { return std::string(kTrackerID); }

Result<api::UploadSummary> definition::Upload(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  if (!st.validationReason.empty()) return Unexpected(Errorf("trackers: TVC %s", st.validationReason));
  std::shared_ptr<api::Logger> logger = loggerOf(req.Logger);
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;

  auto payload = kit::BuildMultipartPayload(
      st.fields, {kit::FileField{"torrent", pathutil::Base(st.torrentPath), st.torrentPath, "", ""}});
  if (!payload) return Unexpected(Errorf("trackers: %w", payload.error()));

  std::string url = kit::JoinURL(baseURL(req.TrackerConfig), kUploadPath) + "?api_token=" +
                    web::QueryEscape(strings::TrimSpace(req.TrackerConfig.APIKey));
  httpclient::Request post = httpclient::Request::Post(std::move(url), std::move(payload->body), payload->contentType);
  post.headers.Set("User-Agent", std::string(kUserAgent));
  post.cookie_jar = std::shared_ptr<httpclient::CookieJar>();
  kit::CapUploadResponse(post);

  auto resp = httpclient::New(kUploadTimeout)->Do(ctx, post);
  if (!resp) {
    const auto* transport = errors::As<httpclient::TransportError>(resp.error());
    if (transport && transport->kind() == httpclient::TransportErrorKind::kInvalidRequest)
      return Unexpected(Errorf("trackers: TVC build upload request: %s", kit::RedactErrorDetail(resp.error().Message())));
    // The cause stays reachable (cancellation is told apart by it); its text never shows the key.
    return Unexpected(errors::Wrapped(
        "trackers: TVC upload request: " + redaction::RedactValue(resp.error().Message()), {resp.error()}));
  }

  bool ok = resp->status == 200;
  auto read = kit::ReadUploadResponseBody(*resp, ok, kFailureBodyLimit);
  if (!read) return Unexpected(Errorf("trackers: TVC read upload response: %w", read.error()));
  if (!ok) {
    (void)kit::WriteFailureArtifact(dbPath, kTrackerID, "upload_failure", read->body, req.Meta, ".txt");
    return Unexpected(kit::UploadHTTPError(kTrackerID, resp->status, read->body));
  }

  POMEX_ASSIGN_OR_RETURN(std::string torrentURL, torrentURLFromAnswer(read->body));
  if (torrentURL.empty()) logger->Warnf("trackers: TVC upload answer carried no torrent address");

  // From here on the site holds the torrent: a failure must not fail the upload, or a retry
  // would upload it twice. It is logged and the upload counts.
  std::string torrentPath;
  if (std::string announce(strings::TrimSpace(req.TrackerConfig.AnnounceURL)); !announce.empty()) {
    Error failed;
    auto artifact = ResolveTrackerTorrentArtifactPath(dbPath, kTrackerID, req.Meta);
    if (!artifact) {
      failed = Errorf("trackers: %w", artifact.error());
    } else if (auto written = WritePersonalizedTorrent(st.torrentPath, *artifact, announce, torrentURL, kTorrentSource);
               !written) {
      failed = Errorf("trackers: %w", written.error());
    } else {
      torrentPath = *artifact;
    }
    if (failed)
      logger->Warnf("trackers: TVC upload accepted (%s) but writing the tracker torrent failed: %s",
                    redaction::RedactValue(torrentURL), redaction::RedactValue(failed.Message()));
  }

  api::UploadSummary summary;
  summary.Uploaded = 1;
  summary.UploadedTorrents.push_back(
      {std::string(kTrackerID), torrentIDFromURL(torrentURL), torrentURL, torrentURL, torrentPath});
  return summary;
}

Result<api::TrackerDryRunEntry> definition::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  std::vector<kit::FileField> files = {kit::FileField{"torrent", "", st.torrentPath, "", ""}};
  api::TrackerDryRunEntry entry =
      kit::BuildDryRunEntry(kTrackerID, kit::JoinURL(baseURL(req.TrackerConfig), kUploadPath), {}, files);
  // The form holds no secret (the key travels in the address), and the kit's masking by field
  // name would hide "keywords".
  entry.Payload = st.fields;
  entry.DescriptionGroup = std::string(kDescriptionGroup);
  bool blocked = !st.validationReason.empty();
  entry.Status = blocked ? "blocked" : "ready";
  entry.Message = blocked ? st.validationReason : "dry-run payload generated";
  entry.ReleaseName = st.name;
  entry.Description = st.description;
  entry.Questionnaire = st.questionnaire;
  return entry;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets;
  if (auto resolved = ResolveDescriptionAssetsWithPrepared(ctx, req.Tracker, req.Repo, req.Logger, nullptr, req.Meta))
    assets = std::move(*resolved);
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(req.Meta, req.TrackerConfig, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::tvc
