#include "trackers/impl/spd/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/spd/dupe.h"
#include "trackers/rules_metadata.h"

namespace pomex::trackers::impl::spd {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::removeImgResize,
          bb::convertNamedSpoilerToNormalSpoiler,
          bb::ReplaceEach({{"[note]", "Note: "}, {"[/note]", ""}, {"[code]", ""}, {"[/code]", ""}, {"[*]", "\u2022 "}}),
          bb::removeSpoiler,
          bb::removeList,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"SPD", "https://speedapp.io", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("SPD", descriptionDialect());
  if (r.metadataPolicies) r.metadataPolicies->Register("SPD", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("SPD", NewDupeSearch);
  if (r.audioPolicies) r.audioPolicies->Register("SPD", {.accepted = {"romanian"}});
  // A refused Bearer header is tried again with the bare key; without a url in the settings the
  // list is read from the endpoint table's site address.
  if (r.bannedGroups)
    r.bannedGroups->RegisterPublished(
        "SPD", {.apiPath = "/api/torrent/release-group/blacklist", .siteEndpoint = "spd_site", .bareKeyRetry = true});
  if (r.catalog) r.catalog->Set("SPD", {});
  if (r.clientRules)
    r.clientRules->Register("SPD",
                            {.urlFragments = {"ramjet.speedapp.io", "ramjet.speedapp.to", "ramjet.speedappio.org"}});
}

}  // namespace pomex::trackers::impl::spd
