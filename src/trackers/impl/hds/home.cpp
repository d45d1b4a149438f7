/*
 * Enters HDS into the program's registries: login, site address, description dialect, torrent
 * source, dupe search, catalog and client rules.
 */
#include "trackers/impl/hds/home.h"

#include "config/tracker_client_rules.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hds/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::hds {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::RemovePlainTags({.right = true}),
          bb::removeSub,
          bb::removeSup,
          bb::removeHide,
          bb::removeImgResize,
          bb::CenterComparisons(kComparisonWidth),
          bb::removeSpoiler,
          bb::removeColor,
          bb::removeExtraLines};
}

}  // namespace

// Null registrars are skipped, so a caller can fill just the ones it has. The key "HDS" must stay
// the same throughout and match kTrackerID.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("HDS"));
  if (r.sites) r.sites->Register({"HDS", "https://hd-space.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("HDS", descriptionDialect());
  // The same text as kTorrentSource, which the adapter writes into its torrent copies; change both
  // together.
  if (r.torrentSources) r.torrentSources->Register("HDS", {"HD-Space"});
  // Passes the function itself; the handler is built when the registry calls it with its
  // dependencies.
  if (r.dupeSearches) r.dupeSearches->Register("HDS", NewDupeSearch);
  if (r.catalog) r.catalog->Set("HDS", {});
  if (r.clientRules) r.clientRules->Register("HDS", {.urlFragments = {"hd-space.pw"}});
}

}  // namespace pomex::trackers::impl::hds
