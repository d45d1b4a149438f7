/*
 * Enters TVC's facts into the program's registries, all under the key "TVC", in a single call to
 * RegisterHome.
 */
#include "trackers/impl/tvc/home.h"

#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/tvc/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tvc {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::convertPreToCode, bb::convertHideToSpoiler, bb::CollapseComparisons(kComparisonWidth),
          bb::removeExtraLines};
}

}  // namespace

// Each registrar is optional: a null one is passed over, so a caller can fill just the registries
// it has. The key must stay equal to kTrackerID, which payload.cpp uses to finalize descriptions
// and read answers.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TVC", "https://tvchaosuk.com", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("TVC", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("TVC", {"TVCHAOS"});
  if (r.dupeSearches) r.dupeSearches->Register("TVC", NewDupeSearch);
  // These five names match kApprovedImageHosts in payload.cpp; a host added only here would still
  // be refused by validateUpload.
  if (r.imageHosts) r.imageHosts->Register("TVC", {.accepted = {"imgbb", "imgbox", "pixhost", "bam", "onlyimage"}});
  if (r.metadataPolicies) r.metadataPolicies->Register("TVC", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.catalog) r.catalog->Set("TVC", {});
  if (r.clientRules) r.clientRules->Register("TVC", {.urlFragments = {"https://tvchaosuk.com"}});
}

}  // namespace pomex::trackers::impl::tvc
