/*
 * Takes an upload through sites whose web form needs stored cookies and a page token. StartForm
 * gathers cookies, token, torrent path and assets; an adapter fills its fields from these,
 * FormSubmission makes the request, and the rules from FormUploadRules judge the reply and then
 * write the tracker's torrent copy. Failures before the post carry a kind: settings for cookies or
 * a missing token, transport for the page fetch, prepare for the torrent. The questionnaire and
 * description builders work from metadata and their arguments and take no context.
 */
#include "trackers/impl/commonhttp/steps/form_site.h"

#include <memory>
#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "services/bbcode/finalize.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/questionnaire.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

Result<std::vector<web::Cookie>> LoadSiteCookies(const Context& ctx, std::string_view dbPath, const FormSite& site) {
  kit::DatabaseCookieStore store{std::string(dbPath)};
  // Cookies are looked up by tracker and by the host taken from site.base, so a wrong base fails
  // to find them even when the tracker is right.
  auto got = store.LoadCookies(ctx, site.tracker, kit::HostOf(site.base));
  if (!got)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kSettings, site.tracker, Errorf("trackers: %w", got.error())));
  return got;
}

Result<std::string> FetchFormToken(const Context& ctx, const FormSite& site, const std::vector<web::Cookie>& cookies) {
  // Compiled once, on the first call. The value attribute must directly follow the name with only
  // whitespace between: name="auth" value="abc" gives "abc", while the reverse order does not
  // match.
  static const Regexp token = Regexp::MustCompile(R"re(name="auth"\s+value="([^"]+)")re");
  kit::PageFetch fetch;
  fetch.url = site.uploadURL;
  fetch.cookies = cookies;
  fetch.max_bytes = kMaxTokenPageBytes;
  auto page = kit::FetchPage(ctx, fetch);
  // The message carries the redacted detail, because a fetch error can quote request data; the
  // original error goes along as the cause for callers that inspect it.
  if (!page)
    return Unexpected(kit::Classify(kit::UploadErrorKind::kTransport, site.tracker,
                                    errors::Wrapped(Sprintf("trackers: %s auth token request: %s", site.tracker,
                                                            kit::RedactErrorDetail(page.error().Message())),
                                                    {page.error()})));
  // Whatever the status: a site may answer its form with 403 and still hold the token.
  std::vector<std::string> m = token.FindStringSubmatch(page->body);
  // A blank value counts as no token, so the form is not posted with an empty one.
  if (m.size() > 1 && !strings::TrimSpace(m[1]).empty()) return std::string(strings::TrimSpace(m[1]));
  // Only shapes the error text: a login form on the page adds the hint about expired cookies, and
  // the failure is a settings error either way.
  kit::PageProbe loggedOut;
  loggedOut.loginFormLoggedOut = true;
  std::string why =
      kit::LooksLoggedOut(loggedOut, page->body) ? ": the site shows its login page (stored cookies expired?)" : "";
  return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, site.tracker,
                                  errors::New(Sprintf("trackers: %s auth token not found%s", site.tracker, why))));
}

kit::ReplyRules FormUploadRules(const UploadRequest& req, const FormSite& site, const FormStart& start) {
  kit::ReplyRules rules = FormReplyRules(site, req.AppConfig.MainSettings.DBPath, req.Meta);
  // Added here and not in FormReplyRules, so those rules can be used without writing a torrent.
  // OneTorrent gives the page and download address the same link, so the comment asked for with
  // kDownload is the details page.
  rules.after = TorrentCopyStep(req, site.tracker, start.torrentPath, site.sourceTag, TorrentComment::kDownload);
  return rules;
}

// Cookies, token and torrent path each end the preparation on failure; assets do not.
Result<FormStart> StartForm(const Context& ctx, bool dryRun, const UploadRequest& req, const FormSite& site) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  FormStart start;
  // Not skipped in a dry run, so a cookie store that fails shows up there as well.
  POMEX_ASSIGN_OR_RETURN(start.cookies, LoadSiteCookies(ctx, dbPath, site));
  start.token = std::string(kDryRunAuthToken);
  // Must follow the cookies, which the page request sends. A dry run keeps the placeholder and
  // leaves the site alone.
  if (!dryRun) {
    POMEX_ASSIGN_OR_RETURN(start.token, FetchFormToken(ctx, site, start.cookies));
  }
  auto torrent = ResolveUploadTorrentPath(dbPath, req.Meta);
  if (!torrent)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kPrepare, site.tracker, Errorf("trackers: %w", torrent.error())));
  start.torrentPath = *torrent;
  // Goes on even when the context has ended, giving empty assets and a warning. The lookup uses
  // req.Tracker, whereas the errors above name site.tracker.
  start.assets = AssetsOrEmpty(ctx, AssetsOf(req, req.Tracker), AssetPolicy::Tell::kUnavailable);
  return start;
}

kit::Submission FormSubmission(const FormSite& site, const FormPost& post) {
  kit::Submission sub;
  sub.tracker = site.tracker;
  sub.url = site.uploadURL;
  sub.endpoint = site.uploadURL;
  sub.max_reply_bytes = kMaxFormReplyBytes;
  // Set only when asked; it is the address the form itself was served from.
  if (post.referer) sub.headers.Set("Referer", site.uploadURL);
  kit::ApplyCookies(sub.headers, post.cookies);
  sub.fields = post.fields;
  // The site sees only the last path element: "/tmp/x/a.torrent" is sent as "a.torrent".
  sub.files.push_back({"file_input", pathutil::Base(post.torrentPath), post.torrentPath, "", ""});
  return sub;
}

kit::ReplyRules FormReplyRules(const FormSite& site, std::string dbPath, const api::PreparedMetadata& meta) {
  kit::ReplyRules rules;
  // Redirect statuses pass too, but status alone is not enough: accept still demands an id, so a
  // 200 that shows the form again is refused.
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  // Captures copies, because the rules are returned and run after this function's arguments may be
  // gone.
  rules.accept = [site, dbPath, meta](const kit::Reply& reply) -> Result<api::UploadSummary> {
    const std::string id = kit::TorrentID(reply, site.finalURLPatterns, site.element);
    // No id means refused, whatever the status was.
    if (id.empty()) {
      // The artifact is a diagnostic only; the refusal below is what the user reads.
      auto written = kit::WriteFailureArtifact(dbPath, site.tracker, "upload_failure", reply.preview, meta, ".html");
      (void)written;
      return Unexpected(kit::UploadHTTPError(site.tracker, reply.status, reply.preview));
    }
    // The id is appended as it stands, so detailsPrefix must end right before it: a prefix ending
    // in "id=" and id "42" end in "id=42".
    return OneTorrent(site.tracker, id, site.detailsPrefix + id);
  };
  return rules;
}

std::optional<api::TrackerQuestionnaire> FormQuestionnaire(std::string_view tracker, const api::PreparedMetadata& meta,
                                                           bool overviewOpen, bool tagsOpen) {
  // Stored answers are passed on raw, so the user gets back exactly what was entered.
  auto answers = kit::QuestionnaireAnswers::For(meta, tracker);
  kit::Question overview;
  overview.key = "overview";
  overview.label = "Overview";
  overview.kind = std::string(kit::kQuestionTextarea);
  kit::Question tags;
  tags.key = "tags";
  tags.label = "Tags";
  kit::QuestionnaireBuilder q(tracker);
  // Questions appear in the order of these calls, overview before tags.
  q.AskIf(overviewOpen, overview, answers.Raw("overview"));
  q.AskIf(tagsOpen, tags, answers.Raw("tags"));
  return q.Build();
}

std::string TMDBLogoW300(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!tmdb) return "";
  std::string_view path = strings::TrimSpace(tmdb->TMDBLogo);
  if (path.empty()) return "";
  // Only the view is shortened, the metadata stays untouched; the slash goes because kTMDBLogoW300
  // ends in one.
  if (strings::HasPrefix(path, "/")) path.remove_prefix(1);
  return std::string(kTMDBLogoW300) + std::string(path);
}

// Collects the parts in display order, joins them with a blank line between and finalizes the
// result for the tracker.
std::string BuildFormDescription(const FormDescription& d, const api::PreparedMetadata& meta) {
  const std::string open(d.frame.open), close(d.frame.close);
  std::vector<std::string> parts;
  // Trims and skips blank text, and stores a copy so parts holds no views. The loops below bypass
  // it, so a caller should pass only reports with content.
  auto add = [&](std::string_view text) {
    if (auto t = strings::TrimSpace(text); !t.empty()) parts.emplace_back(t);
  };
  add(d.customHeader);
  if (std::string logo = TMDBLogoW300(meta); !logo.empty()) parts.push_back(open + "[img]" + logo + "[/img]" + close);
  auto [title, overview] = kit::EpisodeTexts(meta, true);
  for (const std::string& line : kit::EpisodeHeader(title, overview, {d.frame, {}, {}, false})) parts.push_back(line);
  for (const std::string& report : d.reports) parts.push_back(report);
  add(d.notes);
  add(d.tonemappedHeader);
  // Pushed unconditionally, so the joined text is not empty even when every optional part is
  // missing.
  parts.push_back(Sprintf("%s[url=%s]Upload realizado via %s[/url]%s", open, kit::kProjectPageURL, "pomex", close));
  return services::bbcode::FinalizeTrackerDescription(d.tracker, strings::Join(parts, "\n\n"));
}

}  // namespace pomex::trackers
