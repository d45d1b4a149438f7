#include "trackers/impl/ptp/home.h"

#include <limits>

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/clean.h"
#include "services/bbcode/site_links.h"
#include "torrent/policy.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ptp/dupe.h"
#include "trackers/impl/ptp/lookup.h"
#include "trackers/impl/ptp/session.h"
#include "trackers/rules.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::ptp {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "YIFY",    "FaNGDiNG0", "FGT",        "fenix",   "FRDS",   "FROZEN",  "FUM",    "GalaxyRG", "GalaxyTV",
    "GERMini", "Grym",      "GrymLegacy", "HAiKU",   "HD2DVD", "HDHub4u", "HDTime", "Hi10",     "HiQVE",
    "iHYTECH", "ION10",     "iPlanet",    "JIVE",    "Judas",  "KiNGDOM", "LAMA",   "Leffe",    "LiGaS",
    "LOAD",    "LycanHD",   "MeGusta",    "MezRips", "mHD",    "MkvCage"};

// The API lookup signs in with the API user and key.
bool lookupConfigured(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.PTPAPIUser).empty() && !strings::TrimSpace(tc.PTPAPIKey).empty();
}

// The site asks for a longer rest between two lookups than the others.
constexpr std::chrono::seconds kLookupCooldown{60};

// The site's links are rewritten before HDB's.
constexpr int kSiteLinkOrder = 1;

constexpr unsigned kMaxPieceExp = 24;
// After ANT's .torrent size limit, before HDB's piece cap.
constexpr int kPiecePolicyPrecedence = 2;

// The piece size the site requires, by content size.
std::vector<torrent::pieceSizeRange> pieceSizeChart() {
  return {{60817408, 16},   {127926272, 17},   {223346688, 18},
          {465567744, 19},  {966787072, 20},   {4170186752, 21},
          {7194279936, 22}, {14925430784, 23}, {std::numeric_limits<uint64_t>::max(), 24}};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("PTP", kBannedGroups);
  if (r.authSpecs) {
    trackerauth::TrackerSpec spec = trackerauth::CookiesLoginSpec("PTP");
    spec.authKind = "cookies_login_manual_2fa";
    spec.totp = spec.manual2FA = true;
    // The site's login needs the announce address beside the credentials.
    spec.loginNeedsAnnounceURL = true;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins)
    r.accountLogins->Register("PTP", [](const Context& ctx, const config::TrackerConfig& tc, const std::string& db,
                                        const api::TrackerAuthLoginRequest& req) {
      return ResolveSessionForTrackerAuthLogin(ctx, tc, db, req);
    });
  if (r.sites) r.sites->Register({"PTP", "https://passthepopcorn.me", true, ""});
  if (r.lookupSources)
    r.lookupSources->Register(
        "PTP",
        {.lookup = LookupTorrent, .address = LookupURL, .configured = lookupConfigured, .cooldown = kLookupCooldown});
  // What the cleaning strips depends on the release's disc type.
  if (r.lookupSources)
    r.lookupSources->RegisterCleaner("PTP", [](std::string_view text, std::string_view discType) {
      return trackerdata::CleanedFrom(services::bbcode::CleanPTPDescription(text, discType));
    });
  if (r.torrentSources) r.torrentSources->Register("PTP", {"PTP"});
  if (r.imageHosts)
    r.imageHosts->Register("PTP", {.accepted = {"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}});
  // A missing IMDb id only warns.
  if (r.metadataPolicies)
    r.metadataPolicies->Register("PTP", {false,
                                         {{"any",
                                           {"imdb_id_only"},
                                           std::string(api::kRuleFailureWarning),
                                           "missing recommended IMDb ID; PTP upload remains allowed"}}});
  if (r.piecePolicies) r.piecePolicies->Register({"PTP", kMaxPieceExp, pieceSizeChart(), 0}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("PTP", NewDupeSearch);
  if (r.siteLinks)
    r.siteLinks->Register("PTP", {"passthepopcorn.me", {"www"}, services::bbcode::SiteLinkForm::TagOrBare, "PTP"},
                          kSiteLinkOrder);
  if (r.ruleTraits) r.ruleTraits->Set("PTP", {.movieOnlyUnlessTVPack = true});
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("PTP", {.priority = 15});
  if (r.clientRules)
    r.clientRules->Register("PTP", {.urlFragments = {"passthepopcorn.me"},
                                    .commentID = config::ClientCommentID{"passthepopcorn.me", R"(torrentid=(\d+))"}});
}

}  // namespace pomex::trackers::impl::ptp
