/*
 * Registers what the rest of the program needs to know about the FL tracker, from login and site
 * address to its description dialect, duplicate search and torrent client rules. Each registry is
 * optional, so a caller can fill just the ones it has, and "FL" is the key throughout.
 */
#include "trackers/impl/fl/home.h"

#include "config/tracker_client_rules.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/fl/adapter.h"
#include "trackers/impl/fl/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::fl {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 900;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // The comparison width is bound here, when the dialect is built, while the other steps are
  // passed as plain functions.
  return {bb::removeSpoiler, bb::convertCodeToQuote, bb::CenterComparisons(kComparisonWidth), bb::removeImgResize,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  // A null registrar skips its own line and leaves the others unaffected.
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesLoginSpec("FL"));
  if (r.accountLogins) r.accountLogins->Register("FL", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"FL", "https://filelist.io", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("FL", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("FL", {"FL"});
  if (r.dupeSearches) r.dupeSearches->Register("FL", NewDupeSearch);
  if (r.catalog) r.catalog->Set("FL", {});
  if (r.clientRules) r.clientRules->Register("FL", {.urlFragments = {"tracker.filelist", "reactor.filelist.io"}});
}

}  // namespace pomex::trackers::impl::fl
