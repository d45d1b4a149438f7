/*
 * Turns an upload request into a form submission for BJS. Prepare sets up the site's addresses and
 * reply patterns, starts the form to get assets, token, torrent path and cookies, then derives the
 * description, the fields and the blocking reason. The order matters: the description is itself an
 * input to the fields, and the questionnaire and blocking reason are both read off the finished
 * fields. BuildDescription shares the description builder but starts no form.
 */
#include "trackers/impl/bjs/adapter.h"

#include <utility>
#include <vector>

#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/form_site.h"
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
  // The links on the page must agree: one page linking ids 5 and 6 yields no id. The optional
  // "amp;" accepts an escaped and a plain ampersand alike.
  site.element = {kit::IDPlace::Kind::kAgreeingElements,
                  R"(href="[^"]*torrents\.php\?action=download&(?:amp;)?id=(\d+))"};
  site.sourceTag = std::string(kTorrentSource);
  return site;
}

struct prepared {
  FormStart start;
  std::string description;
  std::string name;
  Fields fields;
  std::string blocked;
  std::optional<api::TrackerQuestionnaire> questionnaire;
};

Result<prepared> prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req, const FormSite& site) {
  prepared st;
  POMEX_ASSIGN_OR_RETURN(st.start, StartForm(ctx, dryRun, req, site));
  st.description = buildDescription(req, st.start.assets);
  auto answers = kit::QuestionnaireAnswers::For(req.Meta, kTrackerID);
  // Stands in when the user gave no answers, so buildFields can take a plain reference in both
  // cases.
  static const Answers kNone;
  st.fields = buildFields(st.description, st.start.token, answers.Present() ? *answers.Map() : kNone, req.Meta);
  st.name = TitledUploadName(req.Meta);
  st.questionnaire = buildQuestionnaire(st.fields, req.Meta);
  // Empty means nothing blocks. A blocked release still gets this far, so its token has already
  // been fetched.
  st.blocked = validateFields(st.fields);
  return st;
}

kit::Submission bjsSubmission(const prepared& st, const FormSite& site) {
  FormPost post{{}, st.start.torrentPath, st.start.cookies, true};
  for (const auto& [k, v] : st.fields) post.fields.Add(k, v);
  kit::Submission sub = FormSubmission(site, post);
  sub.build_step = kit::kRequestBuildStep;
  sub.release_name = st.name;
  sub.description = st.description;
  sub.description_group = std::string(kDescriptionGroup);
  sub.questionnaire = st.questionnaire;
  sub.blocked = st.blocked;
  return sub;
}

}  // namespace

Result<PreparedUpload> definition::Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) {
  const FormSite site = bjsSite(req);
  POMEX_ASSIGN_OR_RETURN(prepared st, prepareUploadState(ctx, purpose == Purpose::kDryRun, req, site));
  PreparedUpload out;
  out.submission = bjsSubmission(st, site);
  // Set for kUpload alone; any other purpose leaves the rules at their default.
  if (purpose == Purpose::kUpload) out.rules = FormUploadRules(req, site, st.start);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(UploadRequestOf(req), assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::bjs
