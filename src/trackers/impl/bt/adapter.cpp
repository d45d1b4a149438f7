/*
 * Turns an upload request into a form submission for the site. btSite gathers the addresses and
 * the patterns that recognise a new group, prepareUploadState starts the form and derives the
 * fields, and btSubmission packs both for sending. The state is passed by value or const
 * reference, so nothing is kept between uploads.
 */
#include "trackers/impl/bt/adapter.h"

#include <utility>
#include <vector>

#include "base/strings.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/impl/commonhttp/steps/form_site.h"

namespace pomex::trackers::impl::bt {

namespace kit = commonhttp;

namespace {

FormSite btSite(const UploadRequest& req) {
  FormSite site;
  site.tracker = std::string(kTrackerID);
  site.base = kit::BaseURL(kTrackerID, req.TrackerConfig.URL);
  site.uploadURL = kit::JoinURL(site.base, kUploadPath);
  site.detailsPrefix = site.base + std::string(kDetailsPath);
  // The group page the site redirects to names it; else the page's links to that group do.
  site.finalURLPatterns = {R"(groupid=(\d+))", R"(torrents\.php\?id=(\d+))"};
  // The matches have to agree: two links with different groupid values give no id. The optional
  // amp; part accepts links whose ampersand is escaped in the HTML.
  site.element = {kit::IDPlace::Kind::kAgreeingElements, R"(href="[^"]*[?&](?:amp;)?groupid=(\d+))"};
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

// StartForm has to come first, because the description needs its assets and the fields need its
// token as well. Its error ends the preparation.
Result<prepared> prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req, const FormSite& site) {
  prepared st;
  POMEX_ASSIGN_OR_RETURN(st.start, StartForm(ctx, dryRun, req, site));
  st.description = buildDescription(req, st.start.assets);
  st.fields = buildFields(st.description, st.start.token, req, req.TrackerConfig, st.start.assets);
  st.name = TitledUploadName(req.Meta);
  st.questionnaire = buildQuestionnaire(st.fields, req.Meta);
  // A blocking reason is carried along as data, not returned as an error, so a dry run can still
  // show the form.
  st.blocked = blockingReason(st.fields);
  return st;
}

kit::Submission btSubmission(const prepared& st, const FormSite& site) {
  FormPost post{{}, st.start.torrentPath, st.start.cookies, false};
  // Each value becomes its own part: subtitle ids 3 and 49 give two parts with one name, and an
  // empty list gives none.
  for (const auto& [name, values] : st.fields)
    for (const std::string& v : values) post.fields.Add(name, v);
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
  const FormSite site = btSite(req);
  POMEX_ASSIGN_OR_RETURN(prepared st, prepareUploadState(ctx, purpose == Purpose::kDryRun, req, site));
  PreparedUpload out;
  out.submission = btSubmission(st, site);
  if (purpose == Purpose::kUpload) out.rules = FormUploadRules(req, site, st.start);
  return out;
}

Result<DescriptionResult> definition::BuildDescription(const Context& ctx, const DescriptionRequest& req) {
  // No form is started here, so a description can be built without the auth token.
  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker));
  return DescriptionResult{std::string(kDescriptionGroup), buildDescription(UploadRequestOf(req), assets)};
}

std::shared_ptr<Definition> New() { return std::make_shared<definition>(); }

}  // namespace pomex::trackers::impl::bt
