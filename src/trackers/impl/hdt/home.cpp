/*
 * Hands the HDT facts to the registries the caller supplies, from cookie login and site address to
 * the BBCode dialect and the duplicate search. Each registrar pointer is tested on its own, so a
 * caller may leave some null and still get the others filled.
 */
#include "trackers/impl/hdt/home.h"

#include "config/tracker_client_rules.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hdt/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::hdt {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // convertSpoilerToHide has to stay ahead of removeSpoiler: a [spoiler] block is meant to come
  // out as [hide], not to be stripped first.
  return {bb::RemovePlainTags({}),  bb::removeSub,       bb::removeSup,
          bb::convertSpoilerToHide, bb::removeImgResize, bb::CenterComparisons(kComparisonWidth),
          bb::removeSpoiler,        bb::removeList,      bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("HDT"));
  if (r.sites) r.sites->Register({"HDT", "https://hd-torrents.net", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("HDT", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("HDT", {"hd-torrents.net"});
  if (r.dupeSearches) r.dupeSearches->Register("HDT", NewDupeSearch);
  if (r.catalog) r.catalog->Set("HDT", {});
  if (r.clientRules) r.clientRules->Register("HDT", {.urlFragments = {"https://hd-torrents.net"}});
}

}  // namespace pomex::trackers::impl::hdt
