/*
 * Announces the facts about PTS that other parts look up by tracker name, from its cookie login
 * and address to its description dialect and duplicate search. RegisterHome hands each fact to its
 * own registrar; for the search it passes a factory, so no search exists until one is asked for.
 */
#include "trackers/impl/pts/home.h"

#include "config/tracker_client_rules.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/pts/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::pts {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // The centred NFO spoiler has its own step, listed ahead of the general spoiler step.
  return {bb::RemovePlainTags({.right = true, .closingAlignRight = true, .supSub = true, .hide = true}),
          bb::removeCentredNFOSpoiler, bb::CenterComparisons(kComparisonWidth), bb::removeSpoiler,
          bb::removeExtraLines};
}

}  // namespace

// A null registrar is skipped, so a caller may fill only the registries it needs.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("PTS"));
  if (r.sites) r.sites->Register({"PTS", "https://www.ptskit.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("PTS", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("PTS", {"[www.ptskit.org] PTSKIT"});
  if (r.dupeSearches) r.dupeSearches->Register("PTS", NewDupeSearch);
  if (r.catalog) r.catalog->Set("PTS", {});
  if (r.clientRules) r.clientRules->Register("PTS", {.urlFragments = {"https://www.ptskit.org"}});
}

}  // namespace pomex::trackers::impl::pts
