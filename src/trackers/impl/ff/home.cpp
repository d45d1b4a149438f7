/*
 * Enters what the rest of the program needs to know about FF into the shared registries, under the
 * key "FF": login, site address, description dialect, dupe search and further rules. RegisterHome
 * is the single entry point, and the adapter and dupe search supply the functions it hands over.
 */
#include "trackers/impl/ff/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ff/adapter.h"
#include "trackers/impl/ff/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::ff {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // RemovePlainTags and CenterComparisons are called here with their settings to make a step; the
  // other steps are passed uncalled.
  return {bb::RemovePlainTags({.right = true, .hide = true, .typography = true}),
          bb::removeSub,
          bb::removeSup,
          bb::CenterComparisons(kComparisonWidth),
          bb::removeSpoiler,
          bb::convertLinkedImagesToHTML,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  // Each registrar is tested for null, so a caller can fill just the registries it wants.
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesLoginSpec("FF"));
  if (r.accountLogins) r.accountLogins->Register("FF", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"FF", "https://funfile.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("FF", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("FF", {"FunFile"});
  // This hands over the factory itself, so no handler is built at registration.
  if (r.dupeSearches) r.dupeSearches->Register("FF", NewDupeSearch);
  if (r.audioPolicies) r.audioPolicies->Register("FF", {.anyLanguage = true});
  if (r.catalog) r.catalog->Set("FF", {});
  if (r.clientRules) r.clientRules->Register("FF", {.urlFragments = {"tracker.funfile.org"}});
}

}  // namespace pomex::trackers::impl::ff
