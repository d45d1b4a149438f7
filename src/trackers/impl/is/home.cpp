/*
 * Registers what the program knows about IS, from its cookie login and address to its dupe search,
 * under the one key "IS". Each registrar is optional: a null one is passed over, so a caller can
 * collect just the facts it needs.
 */
#include "trackers/impl/is/home.h"

#include "config/tracker_client_rules.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/is/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::is {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() { return {bb::removeExtraLines}; }

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("IS"));
  if (r.sites) r.sites->Register({"IS", "https://immortalseed.me", true, ""});
  // The dialect's one step is removeExtraLines, which turns four line breaks in a row into two and
  // leaves tags such as [sup] alone.
  if (r.bbcodeDialects) r.bbcodeDialects->Register("IS", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("IS", {"https://immortalseed.me"});
  if (r.dupeSearches) r.dupeSearches->Register("IS", NewDupeSearch);
  if (r.catalog) r.catalog->Set("IS", {});
  if (r.clientRules) r.clientRules->Register("IS", {.urlFragments = {"https://immortalseed.me"}});
}

}  // namespace pomex::trackers::impl::is
