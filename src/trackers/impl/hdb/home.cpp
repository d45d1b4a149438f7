#include "trackers/impl/hdb/home.h"

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/site_links.h"
#include "torrent/policy.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hdb/adapter.h"
#include "trackers/impl/hdb/dupe.h"
#include "trackers/impl/hdb/fetched_description.h"
#include "trackers/impl/hdb/lookup.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::hdb {

namespace {

// The API lookup signs in with the user name and passkey.
bool lookupConfigured(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Passkey).empty();
}

// The site's links are rewritten after PTP's.
constexpr int kSiteLinkOrder = 2;

constexpr unsigned kMaxPieceExp = 24;
// The piece cap applies only when neither ANT's nor PTP's rules do.
constexpr int kPiecePolicyPrecedence = 3;

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) {
    trackerauth::TrackerSpec spec = trackerauth::CookiesSpec("HDB");
    spec.authKind = "passkey_cookies";
    spec.passkey = spec.accountCheck = true;
    // The passkey fetches torrents; uploads need the stored session.
    spec.passkeyNeedsSession = true;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins) r.accountLogins->Register("HDB", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"HDB", "https://hdbits.org", true, ""});
  if (r.lookupSources)
    r.lookupSources->Register("HDB", {.lookup = LookupTorrent, .address = LookupURL, .configured = lookupConfigured});
  if (r.lookupSources)
    r.lookupSources->RegisterCleaner("HDB", [](std::string_view text, std::string_view) {
      return trackerdata::CleanedFrom(CleanFetchedDescription(text));
    });
  if (r.torrentSources) r.torrentSources->Register("HDB", {"HDBits"});
  // Screenshots go to HDB's own host, and only when re-hosting is on.
  if (r.imageHosts)
    r.imageHosts->Register("HDB",
                           {.accepted = {"hdb"}, .owned = {"hdb"}, .when = imagehostpolicy::AcceptedWhen::ImageRehost});
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "HDB", {true, {{"movie", {"imdb_id_only"}, ""}, {"tv", {"imdb_id_only", "tvdb_id_only"}, ""}}});
  if (r.piecePolicies) r.piecePolicies->Register({"HDB", kMaxPieceExp, {}, 0}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("HDB", NewDupeSearch);
  if (r.siteLinks)
    r.siteLinks->Register("HDB", {"hdbits.org", {"www", "img", "t"}, services::bbcode::SiteLinkForm::EmptyTag, "HDB"},
                          kSiteLinkOrder);
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("HDB", {.priority = 8});
  if (r.clientRules)
    r.clientRules->Register("HDB", {.urlFragments = {"https://hdbits.org"},
                                    .commentID = config::ClientCommentID{"https://hdbits.org", R"(id=(\d+))"}});
}

}  // namespace pomex::trackers::impl::hdb
