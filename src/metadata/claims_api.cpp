/*
 * Decides whether a tracker has an active claim on a release, and downloads the claim lists that
 * are served over an API. A caller turns a tracker name into a provider with
 * resolveTrackerClaimProvider and asks it through hasClaim. The API provider goes through
 * loadTrackerClaims, which calls fetchTrackerClaims here when its cache file cannot answer, and
 * then tests the entries one by one. The BTN provider compares titles instead and also weighs the
 * claim window. Neither provider holds state, so one shared instance of each serves all callers.
 */
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "metadata/btn_claims.h"
#include "metadata/claims.h"
#include "metadata/service.h"
#include "redaction/redaction.h"
#include "trackers/trackerdata/unit3d_ids.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

class apiTrackerClaimProvider final : public trackerClaimProvider {
 public:
  Result<bool> hasClaim(const Context& ctx, Service& svc, std::string_view tracker,
                        const api::PreparedMetadata& meta, bool* checked) const override {
    if (checked) *checked = true;
    auto path = trackerClaimsPath(svc.cfg().MainSettings.DBPath, tracker);
    if (!path) return Unexpected(Errorf("metadata: tracker claims path %s: %w", tracker, path.error()));
    // The claims are loaded before the release is examined, so a release that gives no target
    // still refreshes an expired cache.
    POMEX_ASSIGN_OR_RETURN(std::vector<trackerClaimEntry> entries,
                           loadTrackerClaims(ctx, svc.cfg(), tracker, *path, kAPIClaimsCacheTTL));
    auto target = trackerClaimTargetOf(meta);
    // Without a target the release lacks an id, type, resolution or, for TV, a season to compare.
    // That counts as no claim, not as an error.
    if (!target) return false;
    for (const trackerClaimEntry& e : entries)
      if (trackerClaimMatches(e, *target)) return true;
    return false;
  }
};

// BTN's claims fail open: every failure but the cache path leaves BTN unblocked, unchecked.
class btnTrackerClaimProvider final : public trackerClaimProvider {
 public:
  Result<bool> hasClaim(const Context& ctx, Service& svc, std::string_view tracker, const api::PreparedMetadata& meta,
                        bool* checked) const override {
    if (checked) *checked = true;
    // Other content returns with checked still true, so a film counts as checked and unclaimed,
    // not as a failed lookup.
    if (!isTVCategory(meta)) {
      svc.logger().Debugf("metadata: BTN claims skipped for non-TV content");
      return false;
    }
    auto path = trackerClaimsPath(svc.cfg().MainSettings.DBPath, tracker);
    if (!path) return Unexpected(Errorf("metadata: BTN claims cache path: %w", path.error()));
    auto titles = loadBTNClaimedTitles(ctx, svc.logger(), svc.cfg(), *path, kBTNClaimsCacheTTL);
    if (!titles) {
      svc.logger().Warnf("metadata: BTN claim list unavailable: %v", titles.error());
      if (checked) *checked = false;
      return false;
    }
    // An empty list is handled like a failed load: checked turns false, so a list without titles
    // is not taken as proof that nothing is claimed.
    if (titles->empty()) {
      svc.logger().Debugf("metadata: BTN claims loaded 0 titles");
      if (checked) *checked = false;
      return false;
    }
    svc.logger().Debugf("metadata: BTN claims loaded %d titles", titles->size());
    for (const std::string& candidate : btnCandidateTitles(meta)) {
      if (!titles->contains(candidate)) continue;
      // The first matching title settles the answer. The window is worked out from the settings,
      // the release and the clock, not from the title, so later candidates would meet the same
      // window.
      int64_t grace = btnClaimWindowGraceHours(svc.cfg());
      btnClaimWindow w = btnClaimWindowAt(grace, meta, Time::Now());
      if (w.expired) {
        svc.logger().Debugf("metadata: BTN claim window expired for %q (hours_since_air=%.2f threshold=%d)", candidate,
                            w.hoursSinceAir, w.thresholdHours);
        return false;
      }
      svc.logger().Warnf("metadata: BTN claim match found title=%q threshold_hours=%d cache_ttl=%s", candidate,
                         w.thresholdHours, "48h0m0s");
      return true;
    }
    svc.logger().Debugf("metadata: BTN claims found no title match for release=%q", meta.ReleaseName);
    return false;
  }
};

}  // namespace

// An empty optional means the tracker was not asked, for want of a base URL or a key. An engaged
// but empty vector means it answered with no claims. loadTrackerClaims caches the second and not
// the first.
Result<std::optional<std::vector<trackerClaimEntry>>> fetchTrackerClaims(const Context& ctx, const config::Config& cfg,
                                                                         std::string_view tracker) {
  using Answer = std::optional<std::vector<trackerClaimEntry>>;
  auto base = trackers::trackerdata::baseURLForTrackerWithConfig(tracker, cfg);
  if (!base || strings::TrimSpace(*base).empty()) return Answer();
  std::string key = trackers::trackerdata::TrackerAPIKey(tracker, cfg);
  if (key.empty()) return Answer();
  std::string endpoint = std::string(strings::TrimRight(*base, "/")) + "/api/internals/claim";
  httpclient::ClientOptions opts;
  opts.total_timeout = kClaimsRequestTimeout;
  opts.max_body_bytes = kClaimsMaxPageBytes;
  httpclient::Client client(opts);
  std::vector<trackerClaimEntry> out;
  std::set<std::string> seenCursors;
  std::string cursor;
  for (int page = 0; page < kClaimsMaxPages; ++page) {
    std::vector<std::pair<std::string, std::string>> query;
    // The first request carries no cursor; each later one carries the cursor that the page before
    // it returned.
    if (!cursor.empty()) query.emplace_back("cursor", cursor);
    query.emplace_back("per_page", "100");
    httpclient::Request req = httpclient::Request::Get(endpoint + "?" + web::EncodeQuery(query));
    req.AddHeader("Authorization", "Bearer " + key).AddHeader("Accept", "application/json");
    auto resp = client.Do(ctx, req);
    if (!resp) return Unexpected(Errorf("metadata: tracker claims fetch %s: %w", tracker, resp.error()));
    if (resp->status < 200 || resp->status > 299)
      return Unexpected(errors::New(Sprintf("metadata: tracker claims fetch %s: status %d", tracker, resp->status)));
    // A body cut at the limit is rejected before decoding, so it is reported as too large and not
    // as broken JSON.
    if (resp->body_truncated)
      return Unexpected(errors::New(Sprintf("metadata: tracker claims decode %s: answer larger than %d bytes", tracker,
                                            kClaimsMaxPageBytes)));
    std::string next;
    auto entries = decodeTrackerClaimsPage(resp->body, &next);
    if (!entries) return Unexpected(Errorf("metadata: tracker claims decode %s: %w", tracker, entries.error()));
    out.insert(out.end(), std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()));
    if (next.empty()) return Answer(std::move(out));
    // A cursor already followed would only bring the same pages again.
    if (!seenCursors.insert(next).second) return Answer(std::move(out));
    cursor = std::move(next);
  }
  // Reached only when the last allowed page still names a new cursor. The entries gathered so far
  // are dropped, so a partial list never reaches the cache.
  return Unexpected(
      errors::New(Sprintf("metadata: tracker claims fetch %s: more than %d pages", tracker, kClaimsMaxPages)));
}

// The returned pointer refers to a static object and must not be deleted. Case and outer spaces do
// not matter, and an unknown name gives nullptr. The two ids have to agree with those in
// trackersWithClaimChecks.
const trackerClaimProvider* resolveTrackerClaimProvider(std::string_view tracker) {
  static const apiTrackerClaimProvider api;
  static const btnTrackerClaimProvider btn;
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  if (id == "AITHER") return &api;
  if (id == "BTN") return &btn;
  return nullptr;
}

}  // namespace pomex::metadata
