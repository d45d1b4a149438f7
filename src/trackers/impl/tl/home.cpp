/*
 * Hands the program what it has to know about the site under the key "TL", one registrar at a
 * time. RegisterHome gives each fact to the matching registrar of the bundle, and a null registrar
 * just skips its fact, so a caller can fill in the parts it wants. The description dialect is a
 * list of text steps, put together at registration and stored with the other facts.
 */
#include "trackers/impl/tl/home.h"

#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/tl/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::tl {

namespace {

namespace bb = services::bbcode;

// The width in pixels a row of comparison images shares.
constexpr int kComparisonWidth = 1000;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // Later steps lean on earlier ones: [c]k[/c] has to become [code]k[/code] before the
  // replacements, which then drop those tags and leave k. "[*] " stands ahead of "[*]", or "[*] b"
  // would end with two spaces after the bullet.
  return {bb::convertCenterToHTML,
          bb::breakBeforeListItems,
          bb::convertShortCodeToCode,
          bb::convertRuleToDashes,
          bb::removeImgSize,
          bb::ReplaceEach({{"[*] ", "\u2022 "},
                           {"[*]", "\u2022 "},
                           {"[note]", "Note: "},
                           {"[/note]", ""},
                           {"[code]", ""},
                           {"[/code]", ""}}),
          bb::removeList,
          bb::CenterComparisons(kComparisonWidth),
          bb::removeSpoiler,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("TL"));
  if (r.sites) r.sites->Register({"TL", "https://www.torrentleech.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("TL", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("TL", {"torrentleech.org"});
  if (r.dupeSearches) r.dupeSearches->Register("TL", NewDupeSearch);
  if (r.metadataPolicies) r.metadataPolicies->Register("TL", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.audioPolicies) r.audioPolicies->Register("TL", {.anyLanguage = true});
  if (r.catalog) r.catalog->Set("TL", {});
  if (r.clientRules) r.clientRules->Register("TL", {.urlFragments = {"tracker.torrentleech", "tracker.tleechreload"}});
}

}  // namespace pomex::trackers::impl::tl
