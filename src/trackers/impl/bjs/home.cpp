/*
 * Fills the shared registries with this tracker's facts, each call keyed by the same tracker id
 * "BJS". Every registrar pointer is checked before use, so a caller may hand over only the
 * registries it wants filled. The calls don't depend on one another.
 */
#include "trackers/impl/bjs/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bjs/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::bjs {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // As the home test shows, [spoiler=T] keeps its title as [hide=T], a plain [spoiler] becomes
  // [hide], and [img width=3] is reduced to [img].
  return {bb::convertNamedSpoilerToNamedHide,
          bb::convertSpoilerToHide,
          bb::removeImgResize,
          bb::convertToAlign,
          bb::removeList,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("BJS"));
  if (r.sites) r.sites->Register({"BJS", "https://bj-share.info", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("BJS", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("BJS", {"BJ"});
  // Hands over the factory function itself, so no search handler is built during registration.
  if (r.dupeSearches) r.dupeSearches->Register("BJS", NewDupeSearch);
  if (r.metadataPolicies) r.metadataPolicies->Register("BJS", {true, {{"any", {"tmdb"}, ""}}});
  if (r.audioPolicies) r.audioPolicies->Register("BJS", {.anyLanguage = true});
  // Its uploads carry Brazilian-Portuguese provider texts.
  if (r.catalog) r.catalog->Set("BJS", {.ptbrMetadata = true});
  if (r.clientRules) r.clientRules->Register("BJS", {.urlFragments = {"tracker.bj-share.info"}});
}

}  // namespace pomex::trackers::impl::bjs
