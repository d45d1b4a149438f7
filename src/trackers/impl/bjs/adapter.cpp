#include "trackers/impl/bjs/adapter.h"

#include <utility>
#include <vector>

#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/adapter_steps.h"
#include "trackers/form_site.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bjs {

namespace kit = commonhttp;

namespace {

FormSite bjsSite(const UploadRequest& req) {
  FormSite site;
  site.tracker = std::string(kTrackerID);
  site.base = kit::BaseURL(kTrackerID, req.TrackerConfig.URL);
  site.uploadURL = kit::JoinURL(site.base, kUploadPath);
  site.detailsPrefix = site.base + std::string(kDetailsPath);
  // The torrent's page the site redirects to names it; else its one download link does.
  site.finalURLPatterns = {R"(torrentid=(\d+))", R"(action=download&id=(\d+))"};
  site.element = {kit::IDPlace::Kind::kAgreeingElements,
                  R"(href="[^"]*torrents\.php\?action=download&(?:amp;)?id=(\d+))"};
  site.sourceTag = std::string(kTorrentSource);
  return site;
}

struct prepared {
  std::string torrentPath;
  std::string description;
  std::string name;
  Fields fields;
  std::string blocked;
  std::optional<api::TrackerQuestionnaire> questionnaire;
  std::vector<web::Cookie> cookies;
};

Result<prepared> prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req, const FormSite& site) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  prepared st;
  POMEX_ASSIGN_OR_RETURN(st.cookies, LoadSiteCookies(ctx, dbPath, site));
  std::string token(kDryRunAuthToken);
  if (!dryRun) {
    POMEX_ASSIGN_OR_RETURN(token, FetchFormToken(ctx, site, st.cookies));
  }
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kPrepare, kTrackerID, Errorf("trackers: %w", torrent.error())));
  st.torrentPath = *torrent;
  DescriptionAssets assets = AssetsOrEmpty(ctx, req.Tracker, req.Meta, req.Repo, req.Logger, nullptr, true);
  st.description = buildDescription(req, assets);
  auto answers = kit::QuestionnaireAnswers::For(req.Meta, kTrackerID);
  static const Answers kNone;
  st.fields = buildFields(st.description, token, answers.Present() ? *answers.Map() : kNone, req.Meta);
  st.name = TitledUploadName(req.Meta);
  st.questionnaire = buildQuestionnaire(st.fields, req.Meta);
  st.blocked = validateFields(st.fields);
  return st;
}

kit::Submission bjsSubmission(const prepared& st, const FormSite& site) {
  kit::Submission sub;
  sub.tracker = site.tracker;
  sub.url = site.uploadURL;
  sub.endpoint = site.uploadURL;
  sub.headers.Set("Referer", site.uploadURL);
  sub.max_reply_bytes = kMaxFormReplyBytes;
  if (std::string cookie = CookieHeader(st.cookies); !cookie.empty()) sub.headers.Set("Cookie", cookie);
  for (const auto& [k, v] : st.fields) sub.fields.Add(k, v);
  sub.files.push_back({std::string(kFileField), pathutil::Base(st.torrentPath), st.torrentPath, "", ""});
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blocked;
  return sub;
}

}  // namespace

std::string definition::Name() const { return std::string(kTrackerID); }

Result<api::UploadSummary> definition::Upload(const Context& ctx, const UploadRequest& req) {
  const FormSite site = bjsSite(req);
  POMEX_ASSIGN_OR_RETURN(prepared st, prepareUploadState(ctx, false, req, site));
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  kit::ReplyRules rules = FormReplyRules(site, dbPath, req.Meta, st.torrentPath, req.TrackerConfig.AnnounceURL);
  kit::Locals locals{dbPath, &req.Meta, req.Logger};
  return kit::Submit(ctx, bjsSubmission(st, site), rules, locals);
}

Result<api::TrackerDryRunEntry> definition::BuildUploadDryRun(const Context& ctx, const UploadRequest& req) {
  const FormSite site = bjsSite(req);
  POMEX_ASSIGN_OR_RETURN(prepared st, prepareUploadState(ctx, true, req, site));
  api::TrackerDryRunEntry entry = kit::DryRunEntry(bjsSubmission(st, site));
  return entry;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = AssetsOrEmpty(ctx, req.Tracker, req.Meta, req.Repo, req.Logger, nullptr, false);
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(UploadRequestOf(req), assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::bjs
