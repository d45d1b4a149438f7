/*
 * Enters BT's facts into the program's registries: sign-in by cookies, site address, description
 * dialect, torrent source tag, duplicate search, audio policy, catalog traits and client rule.
 * Each entry is filed under the same key "BT", by which the parts belong together.
 */
#include "trackers/impl/bt/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bt/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::bt {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() { return {bb::removeImgResize, bb::removeList, bb::removeExtraLines}; }

}  // namespace

// Every registrar is checked on its own, so a caller may leave some null and still fill the
// others.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("BT"));
  if (r.sites) r.sites->Register({"BT", "https://brasiltracker.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("BT", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("BT", {"BT"});
  // Passes the factory itself; no search is built at this point.
  if (r.dupeSearches) r.dupeSearches->Register("BT", NewDupeSearch);
  if (r.audioPolicies) r.audioPolicies->Register("BT", {.anyLanguage = true});
  // Its uploads carry Brazilian-Portuguese provider texts.
  if (r.catalog) r.catalog->Set("BT", {.ptbrMetadata = true});
  if (r.clientRules) r.clientRules->Register("BT", {.urlFragments = {"t.brasiltracker.org"}});
}

}  // namespace pomex::trackers::impl::bt
