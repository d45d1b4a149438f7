/*
 * Gives the tables of the program their entries for the tracker keyed "DC": site address, BBCode
 * dialect, torrent source, duplicate search, image hosts, audio policy, catalog entry and client
 * rules. A registrar that is null is skipped, so a caller may pass just the ones it needs. The
 * entries share nothing but the key, so it has to be spelled the same in all of them.
 */
#include "trackers/impl/dc/home.h"

#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/dc/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::dc {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::removeSup,
          bb::removeSub,
          bb::convertNamedSpoilerToNormalSpoiler,
          bb::CenterComparisons(kComparisonWidth),
          bb::removeList,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"DC", "https://digitalcore.club", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("DC", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("DC", {"DigitalCore.club"});
  if (r.dupeSearches) r.dupeSearches->Register("DC", NewDupeSearch);
  if (r.imageHosts) {
    // The name "sharex" is also what the address entries below map to, so images already on the
    // site's own server count as accepted. Change the two together.
    r.imageHosts->Register("DC", {.accepted = {"imgbox", "imgbb", "bhd", "imgur", "postimg", "sharex"}});
    // The site's image server is a ShareX host.
    r.imageHosts->RegisterAddresses("DC", {{"digitalcore.club", "sharex"}, {"img.digitalcore.club", "sharex"}});
  }
  if (r.audioPolicies) r.audioPolicies->Register("DC", {.anyLanguage = true});
  if (r.catalog) r.catalog->Set("DC", {});
  if (r.clientRules)
    r.clientRules->Register("DC", {.urlFragments = {"tracker.digitalcore.club", "trackerprxy.digitalcore.club"}});
}

}  // namespace pomex::trackers::impl::dc
