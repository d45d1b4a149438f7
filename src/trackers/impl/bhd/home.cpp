/*
 * Enters BHD's settings and functions in the registries that the rest of the program consults.
 * RegisterHome hands over plain data, such as banned groups and image hosts, along with the entry
 * points for lookup, cleaning and duplicate search. Each registry pointer is tested before use, so
 * a caller may supply just the ones it needs.
 */
#include "trackers/impl/bhd/home.h"

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "languageutil/audio_policy.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bhd/dupe.h"
#include "trackers/impl/bhd/fetched_description.h"
#include "trackers/impl/bhd/lookup.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::bhd {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "YIFY",  "GalaxyRG", "GalaxyTV", "GERMini", "Grym",    "GrymLegacy", "HAiKU",   "HD2DVD",  "HDHub4u", "HDTime",
    "Hi10",  "HiQVE",    "iHYTECH",  "ION10",   "iPlanet", "JIVE",       "Judas",   "KiNGDOM", "LAMA",    "Leffe",
    "LiGaS", "LOAD",     "LycanHD",  "MeGusta", "MezRips", "mHD",        "MkvCage", "MkvHub",  "mSD",     "MySiLU"};

// A lookup needs both the API key and the RSS key. Each is trimmed before its length is measured,
// so padding with spaces doesn't make a short key count as configured.
bool lookupConfigured(const config::TrackerConfig& tc) {
  return strings::TrimSpace(tc.APIKey).size() >= kMinLookupKeyChars &&
         strings::TrimSpace(tc.BhdRSSKey).size() >= kMinLookupKeyChars;
}

}  // namespace

// Each entry uses the key "BHD", the same string the duplicate search uses to find its settings
// and base address, so the spelling must stay the same throughout.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("BHD", kBannedGroups);
  if (r.sites) r.sites->Register({"BHD", "https://beyond-hd.me", true, ""});
  if (r.lookupSources)
    r.lookupSources->Register("BHD", {.lookup = LookupTorrent, .address = LookupURL, .configured = lookupConfigured});
  // A fetched description is cleaned as it is for reuse, without the NFO or code block.
  if (r.lookupSources)
    r.lookupSources->RegisterCleaner("BHD", [](std::string_view text, std::string_view) {
      return trackerdata::CleanedFrom(CleanFetchedDescription(text, false, false));
    });
  if (r.torrentSources) r.torrentSources->Register("BHD", {"BHD"});
  // The search and its filter rules go to the same registry but are registered separately; without
  // the second call, the size and name rules from DupeFilterRules wouldn't reach it.
  if (r.dupeSearches) {
    r.dupeSearches->Register("BHD", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("BHD", DupeFilterRules());
  }
  if (r.imageHosts) {
    // The name "bhd" in this list is also the one the address entry below maps the site's host to,
    // so a rename has to change both.
    r.imageHosts->Register("BHD", {.accepted = {"imgbox", "imgbb", "pixhost", "bhd", "bam"}});
    // The site serves its own image host's files.
    r.imageHosts->RegisterAddresses("BHD", {{"beyond-hd.me", "bhd"}});
  }
  if (r.metadataPolicies) r.metadataPolicies->Register("BHD", {true, {{"movie", {"imdb"}, ""}}});
  if (r.audioPolicies) r.audioPolicies->Register("BHD", {.refusesBloat = true});
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("BHD", {.priority = 7});
  // The pattern captures the digits after "details/", so a comment ending in "details/12345" gives
  // the id 12345.
  if (r.clientRules)
    r.clientRules->Register("BHD", {.urlFragments = {"https://beyond-hd.me", "tracker.beyond-hd.me"},
                                    .commentID = config::ClientCommentID{"https://beyond-hd.me", R"(details/(\d+))"}});
}

}  // namespace pomex::trackers::impl::bhd
