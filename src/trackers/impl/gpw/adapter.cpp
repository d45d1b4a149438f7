/*
 * Carries a release to GPW through its JSON API, from checking the settings to reading the reply.
 * Preparation resolves the torrent file, builds the description and looks up the film's group; the
 * group id, empty for a new group, then shapes the fields, the questions and the check for missing
 * data. Prepare turns that state into a submission and, for a real upload, adds rules that judge
 * the reply later. Lookup and upload replies share one decoder and one size limit.
 */
#include "trackers/impl/gpw/adapter.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::gpw {

namespace kit = commonhttp;

namespace {

std::string baseURL(const UploadRequest& req) { return kit::BaseURL(kTrackerID, req.TrackerConfig.URL); }

// The decoded answer of either API call; nullopt when the body is no JSON object.
struct apiResponse {
  // Kept as raw JSON because a status may come as text or as a number, and response as an object
  // or a list.
  json::Value status;
  json::Value response;
  std::string error;
  std::string message;
};
// On failure the cause goes to why, which may be null when the caller does not need it.
std::optional<apiResponse> decodeAPIResponse(std::string_view body, Error* why = nullptr) {
  // The parse is limited to these members, so one that is read further down has to be named here.
  // The two response paths serve the upload and the group lookup respectively.
  static constexpr std::string_view kMembers[] = {"status", "error", "message", "response.torrent_id", "response.ID"};
  auto parsed = kit::ReadReplyMembers(body, kMembers, kMaxReplyBytes);
  if (!parsed || !parsed->is_object()) {
    // Valid JSON of another kind, such as a bare number, has no syntax error to report and gets
    // its own words.
    if (why) *why = parsed ? errors::New("reply is not a JSON object") : json::PlacedSyntaxError(body, parsed.error());
    return std::nullopt;
  }
  apiResponse r;
  if (const json::Value* v = json::FindExact(*parsed, "status")) r.status = *v;
  if (const json::Value* v = json::FindExact(*parsed, "response")) r.response = *v;
  // A list comes back empty: its first element, the one read, is taken from the whole text, which
  // a reply that small is built into only then.
  if (r.response.is_array() && body.size() <= static_cast<size_t>(kit::kDefaultUploadResponseLimit))
    if (auto whole = json::Parse(body); whole && whole->is_object())
      if (const json::Value* v = json::FindExact(*whole, "response"); v && v->is_array() && !v->empty())
        r.response = json::Value::array({(*v)[0]});
  // An error or message that is not a string leaves the text empty, which answerError passes over.
  if (const json::Value* v = json::FindExact(*parsed, "error"); v && v->is_string()) r.error = v->get<std::string>();
  if (const json::Value* v = json::FindExact(*parsed, "message"); v && v->is_string())
    r.message = v->get<std::string>();
  return r;
}

// A missing key, a null value and a non-object all give "", so callers test for emptiness alone.
std::string memberText(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  const json::Value* v = json::FindExact(obj, key);
  return v ? gpwText(json::Marshal(*v)) : "";
}

// Accepts both {"torrent_id":7} and [{"torrent_id":"42"}]; in a list only the first element
// counts.
std::string extractTorrentID(const json::Value& response) {
  if (response.is_object()) return memberText(response, "torrent_id");
  if (response.is_array() && !response.empty() && response.front().is_object())
    return memberText(response.front(), "torrent_id");
  return "";
}

kit::Submission gpwSubmission(const uploadState& st, const UploadRequest& req) {
  kit::Submission sub;
  sub.tracker = std::string(kTrackerID);
  sub.url = uploadURL(req);
  // The key never leaves in a shown address; the core masks again before display.
  sub.endpoint = redaction::RedactValue(sub.url);
  sub.max_reply_bytes = kMaxReplyBytes;
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({std::string(kFileField), std::string(kFileName), st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blocked;
  // A blocked submission gets no "generated" message; its reason travels in sub.blocked instead.
  if (st.blocked.empty())
    sub.dry_run_message =
        std::string(kit::kDryRunGenerated) + (st.groupID.empty() ? " for new group" : " for existing group");
  return sub;
}

// The failure of an answer that decoded but did not report an upload.
Error answerError(const kit::Reply& reply, const apiResponse& answer) {
  // The first detail that is not blank wins: what the reply preview yields, then the decoded
  // error, then the message.
  for (std::string detail : {kit::ExtractHTTPErrorDetail(reply.preview), kit::RedactErrorDetail(answer.error),
                             kit::RedactErrorDetail(answer.message)}) {
    if (auto d = strings::TrimSpace(detail); !d.empty()) return errors::New(Sprintf("trackers: GPW %s", d));
  }
  return errors::New("trackers: GPW upload failed");
}

}  // namespace

std::string gpwText(std::string_view jsonValue) {
  // A value with no scalar text becomes "" through value_or, and a number such as 1234567 becomes
  // the text "1234567".
  auto text = kit::JSONScalarText(jsonValue, kit::NumberText::kShortest);
  return std::string(strings::TrimSpace(text.value_or("")));
}

// Trimming comes before escaping, since a stray space would otherwise be encoded as part of the
// key.
std::string escapedKey(const config::TrackerConfig& tc) { return web::QueryEscape(strings::TrimSpace(tc.APIKey)); }

std::string groupLookupURL(const UploadRequest& req, int64_t imdbID) {
  // The id is padded to at least seven digits: 1234 is sent as tt0001234, while an eight-digit id
  // keeps all its digits.
  return Sprintf("%s/api.php?api_key=%s&action=torrent&req=group&imdbID=tt%07d", baseURL(req),
                 escapedKey(req.TrackerConfig), imdbID);
}

std::string uploadURL(const UploadRequest& req) {
  return Sprintf("%s/api.php?api_key=%s&action=upload", baseURL(req), escapedKey(req.TrackerConfig));
}

// Only a failed fetch returns an error. No IMDb id, a reply cut at the limit, a reply that is no
// JSON object and a response without an ID all give "", which callers treat as a new group.
Result<std::string> lookupGroupID(const Context& ctx, const UploadRequest& req) {
  const int64_t imdb = req.Meta.ExternalIDs.IMDBID;
  if (imdb == 0) return std::string();
  kit::PageFetch fetch;
  fetch.url = groupLookupURL(req, imdb);
  fetch.max_bytes = kMaxReplyBytes;
  auto page = kit::FetchPage(ctx, fetch);
  if (!page)
    return Unexpected(errors::Wrapped(
        Sprintf("trackers: GPW torrent URL lookup request: %s", kit::RedactErrorDetail(page.error().Message())),
        {page.error()}));
  if (page->truncated) return std::string();
  auto answer = decodeAPIResponse(page->body);
  if (!answer || !answer->response.is_object() || !json::FindExact(answer->response, "ID")) return std::string();
  return memberText(answer->response, "ID");
}

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  // Checked before any other work, so a missing key stops a dry run as well, with no request made.
  if (strings::TrimSpace(req.TrackerConfig.APIKey).empty())
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kSettings, kTrackerID, errors::New("trackers: GPW missing api_key")));
  const api::PreparedMetadata& meta = req.Meta;
  auto torrent = ResolveUploadTorrentPath(req.AppConfig.MainSettings.DBPath, meta);
  if (!torrent)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, Errorf("trackers: %w", torrent.error())));
  uploadState st;
  st.torrentPath = *torrent;
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kUnavailable);
  st.description = buildDescription(req, assets);
  // The group has to be known first: the fields, the questionnaire and the validation below all
  // depend on whether it is empty.
  if (auto group = lookupGroupID(ctx, req)) {
    st.groupID = *group;
  } else if (req.Logger) {
    // A failed lookup only means a new group; its words are redacted already.
    req.Logger->Debugf("%s", group.error().Message());
  }
  auto answers = kit::QuestionnaireAnswers::For(meta, kTrackerID);
  // Static because stored binds to it by reference and must stay valid for the rest of the
  // function.
  static const Answers kNone;
  const Answers& stored = answers.Present() ? *answers.Map() : kNone;
  st.fields = buildFields(st.description, st.groupID, stored, req);
  st.name = TitledUploadName(meta);
  st.questionnaire = buildQuestionnaire(st.groupID, stored, meta);
  // Missing data does not fail the preparation: the reason is kept in the state, so a dry run can
  // still show the payload beside it.
  st.blocked = validateFields(st.groupID, st.fields);
  return st;
}

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  POMEX_ASSIGN_OR_RETURN(uploadState st, prepareUploadState(ctx, req));
  PreparedUpload out;
  out.submission = gpwSubmission(st, req);
  // A dry run sends nothing, so it needs none of the reply rules below.
  if (purpose == Purpose::kDryRun) return out;
  // The reply handlers run after this function has returned, so they capture copies of what they
  // need instead of a reference to req.
  const std::string dbPath = req.AppConfig.MainSettings.DBPath;
  const std::string base = baseURL(req);
  kit::ReplyRules& rules = out.rules;
  rules.read_step = "read upload response";
  // A refusal with a JSON body is told in the API's own words; any other body falls back to the
  // HTTP status and preview.
  rules.refused = [](const kit::Reply& reply) -> Error {
    if (auto answer = decodeAPIResponse(reply.preview)) return answerError(reply, *answer);
    return kit::UploadHTTPError(kTrackerID, reply.status, reply.preview);
  };
  rules.failure_artifact = ".json";
  rules.accept = [dbPath, base, meta = req.Meta,
                  logger = req.Logger](const kit::Reply& reply) -> Result<api::UploadSummary> {
    Error why;
    auto answer = decodeAPIResponse(reply.body, &why);
    if (!answer) return Unexpected(Errorf("trackers: GPW decode response: %w", why));
    const std::string id = extractTorrentID(answer->response);
    // Lowercased text form, so "OK", "ok" and the number 200 all pass the comparison below.
    const std::string status = strings::ToLower(gpwText(json::Marshal(answer->status)));
    if ((status != "success" && status != "ok" && status != "200") || id.empty()) {
      // A failure to write the artifact is only logged, so it cannot hide the upload error
      // returned next.
      if (auto st = kit::WriteFailureArtifact(dbPath, kTrackerID, "upload_failure", reply.preview, meta, ".json");
          !st && logger)
        logger->Warnf("trackers: GPW failure artifact: %v", st.error());
      // A success status without an id is no upload the user can find: say so, not "success".
      if (!id.empty() || !(status == "success" || status == "ok" || status == "200"))
        return Unexpected(answerError(reply, *answer));
      return Unexpected(errors::New("trackers: GPW upload reply carried no torrent id"));
    }
    const std::string details = base + "/torrents.php?torrentid=" + id;
    return OneTorrent(kTrackerID, id, details);
  };
  rules.after =
      TorrentCopyStep(req, kTrackerID, st.torrentPath, std::string(kTorrentSource), TorrentComment::kDownload);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  // The upload request is rebuilt from the description request so that both paths go through the
  // same buildDescription.
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  UploadRequest up = UploadRequestOf(req);
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(up, assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::gpw
