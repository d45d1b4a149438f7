/*
 * Supports trackers whose upload is an HTML form used with stored cookies. The cookies are looked
 * up by the site's host name and sent to fetch the upload page, whose auth token is cut out of the
 * HTML. The reply rules then turn the answer to the upload into a summary and, after that, into a
 * per-tracker torrent copy. Failures come back classified, so a settings problem such as a missing
 * token stays distinct from a transport error.
 */
#include "trackers/form_site.h"

#include <memory>
#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "trackers/adapter_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/cookie_store_db.h"
#include "trackers/impl/commonhttp/page_probe.h"
#include "trackers/impl/commonhttp/replies.h"
#include "web/url.h"

namespace pomex::trackers {

namespace kit = impl::commonhttp;

std::string SiteHost(std::string_view base) {
  auto u = web::ParseURL(base);
  return u ? strings::ToLower(u->host) : "";
}

// Cookies are keyed by tracker and bare lower-case host, so a change of path or scheme in
// site.base still finds them. A load failure is classed as a settings error.
Result<std::vector<web::Cookie>> LoadSiteCookies(const Context& ctx, std::string_view dbPath, const FormSite& site) {
  kit::DatabaseCookieStore store{std::string(dbPath)};
  auto got = store.LoadCookies(ctx, site.tracker, SiteHost(site.base));
  if (!got)
    return Unexpected(
        kit::Classify(kit::UploadErrorKind::kSettings, site.tracker, Errorf("trackers: %w", got.error())));
  return got;
}

std::string CookieHeader(const std::vector<web::Cookie>& cookies) {
  std::vector<std::string> pairs;
  // A cookie with a blank name or value is skipped, but the pairs that are kept go out untrimmed.
  for (const web::Cookie& c : cookies)
    if (!strings::TrimSpace(c.name).empty() && !strings::TrimSpace(c.value).empty())
      pairs.push_back(c.name + "=" + c.value);
  return strings::Join(pairs, "; ");
}

Result<std::string> FetchFormToken(const Context& ctx, const FormSite& site, const std::vector<web::Cookie>& cookies) {
  // Only whitespace may stand between the name and value attributes, so a page that puts value
  // first yields no token.
  static const Regexp token = Regexp::MustCompile(R"re(name="auth"\s+value="([^"]+)")re");
  kit::PageFetch fetch;
  fetch.url = site.uploadURL;
  fetch.cookies = cookies;
  fetch.max_bytes = kMaxTokenPageBytes;
  auto page = kit::FetchPage(ctx, fetch);
  if (!page)
    return Unexpected(kit::Classify(kit::UploadErrorKind::kTransport, site.tracker,
                                    errors::Wrapped(Sprintf("trackers: %s auth token request: %s", site.tracker,
                                                            kit::RedactErrorDetail(page.error().Message())),
                                                    {page.error()})));
  // Whatever the status: a site may answer its form with 403 and still hold the token.
  std::vector<std::string> m = token.FindStringSubmatch(page->body);
  if (m.size() > 1 && !strings::TrimSpace(m[1]).empty()) return std::string(strings::TrimSpace(m[1]));
  // The login-page probe runs only once the token is known to be missing, and it changes nothing
  // but the error text.
  kit::PageProbe loggedOut;
  loggedOut.loginFormLoggedOut = true;
  std::string why =
      kit::LooksLoggedOut(loggedOut, page->body) ? ": the site shows its login page (stored cookies expired?)" : "";
  return Unexpected(kit::Classify(kit::UploadErrorKind::kSettings, site.tracker,
                                  errors::New(Sprintf("trackers: %s auth token not found%s", site.tracker, why))));
}

kit::ReplyRules FormReplyRules(const FormSite& site, std::string dbPath, const api::PreparedMetadata& meta,
                               std::string uploadTorrent, std::string announce) {
  kit::ReplyRules rules;
  // Redirects count as success because the torrent id may be found in the final URL: 302 passes,
  // 404 does not.
  rules.success = [](int status) { return status >= 200 && status <= 399; };
  rules.failure_artifact = ".html";
  rules.read_step = "read upload response";
  rules.accept = [site, dbPath, meta](const kit::Reply& reply) -> Result<api::UploadSummary> {
    // The id decides the outcome, so even a 200 reply without one is refused as a failed upload.
    const std::string id = kit::TorrentID(reply, site.finalURLPatterns, site.element);
    if (id.empty()) {
      // The artifact is a diagnostic only; the refusal below is what the user reads.
      auto written = kit::WriteFailureArtifact(dbPath, site.tracker, "upload_failure", reply.preview, meta, ".html");
      (void)written;
      return Unexpected(kit::UploadHTTPError(site.tracker, reply.status, reply.preview));
    }
    const std::string details = site.detailsPrefix + id;
    api::UploadSummary summary;
    summary.Uploaded = 1;
    summary.UploadedTorrents.push_back({site.tracker, id, details, details, ""});
    return summary;
  };
  TrackerTorrentCopy copy{dbPath, site.tracker, std::move(uploadTorrent), std::move(announce), site.sourceTag};
  // This must run after accept, which pushes the one entry that front() reads. The lambdas capture
  // by value because they outlive this call.
  rules.after = [copy, meta](const Context&, api::UploadSummary& summary) {
    api::UploadedTorrent& t = summary.UploadedTorrents.front();
    return WriteTrackerTorrentCopy(copy, meta, t.DownloadURL, t);
  };
  return rules;
}

}  // namespace pomex::trackers
